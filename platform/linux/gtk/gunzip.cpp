/*
 * Inflates a whole gzip buffer into a string in 16 KiB steps, turning zlib failures and early ends
 * into error texts.
 */
#include "gunzip.hpp"

#include <zlib.h>

namespace vantrel::linux_gtk {

std::expected<std::string, std::string> gunzip(std::string_view compressed) {
    z_stream stream{};
    // 16 + MAX_WBITS: expect a gzip header rather than a raw zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("inflate init failed"));
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    char buffer[16384];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&stream);
            return std::unexpected(std::string("corrupt gzip data"));
        }
        // Bytes written this pass are the buffer size minus the space left, e.g. 16384 - 1000 =
        // 15384.
        out.append(buffer, sizeof buffer - stream.avail_out);
        // Input used up with output room to spare, yet no stream end: the data was cut short,
        // reported as truncated rather than as the buffer error the next pass would give.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            inflateEnd(&stream);
            return std::unexpected(std::string("truncated gzip data"));
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace vantrel::linux_gtk
