#include "terminal_qr.hpp"

#include <qrencode.h>

#include <cstddef>
#include <limits>
#include <memory>

namespace vantrel::headless {
namespace {

struct QrcodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};
using QrcodePtr = std::unique_ptr<QRcode, QrcodeFree>;

}  // namespace

std::string terminal_qr(std::string_view text, bool colour) {
    if (text.size() > std::size_t(std::numeric_limits<int>::max())) return {};
    // The panel's rules: level M exactly, smallest fitting version (0), the text as bytes.
    const QrcodePtr code(QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                           QR_ECLEVEL_M));
    // NULL with errno ERANGE (too long for version 40), EINVAL or ENOMEM: nothing to draw.
    if (!code) return {};
    constexpr int quiet = 2;
    const int size = code->width;
    // Light modules are drawn lit: on a dark terminal the code reads the right way round.
    auto light = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return true;
        return !(code->data[std::size_t(y) * std::size_t(size) + std::size_t(x)] & 1);  // bit 0: dark
    };
    std::string out;
    for (int y = -quiet; y < size + quiet; y += 2) {
        if (colour) out += "\x1b[97;40m";
        for (int x = -quiet; x < size + quiet; ++x) {
            const bool top = light(x, y), bottom = light(x, y + 1);
            out += top && bottom ? "█" : top ? "▀" : bottom ? "▄" : " ";
        }
        if (colour) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

}  // namespace vantrel::headless
