/*
 * Builds the computer's text messages by appending text: cursor_members writes the members both
 * forms share, cursor_message closes them at once, and update_message appends "copy", "rects" and
 * "shape" before closing. Numbers are written with std::to_string.
 */
#include "protocol/writer.hpp"

namespace vantrel {
namespace {

// The cursor message without its closing brace.
std::string cursor_members(const Frame& frame) {
    std::string out;
    out.reserve(64);
    out += "{\"x\":";
    out += std::to_string(frame.x);
    out += ",\"y\":";
    out += std::to_string(frame.y);
    out += ",\"visible\":";
    out += frame.visible ? "true" : "false";
    out += ",\"w\":";
    out += std::to_string(frame.w);
    out += ",\"h\":";
    out += std::to_string(frame.h);
    return out;
}

}  // namespace

// The return after the switch covers a value outside the enumerators, which falls back to "jpeg".
const char* codec_name(Codec codec) {
    switch (codec) {
        case Codec::jpeg: return "jpeg";
        case Codec::png: return "png";
    }
    return "jpeg";
}

std::string cursor_message(const Frame& frame) {
    std::string out = cursor_members(frame);
    out += '}';
    return out;
}

std::string update_message(const Frame& frame, std::span<const PictureOut> pictures,
                           const platform::PointerShape* shape, bool with_codecs, std::span<const AreaCopy> copies) {
    std::string out = cursor_members(frame);
    // Only an estimate of the final size; the string still grows past it.
    out.reserve(out.size() + 16 + pictures.size() * 32 + copies.size() * 40);
    // "copy" is left out when empty, while "rects" is always written, so an update with no
    // pictures ends in "rects":[].
    if (!copies.empty()) {
        out += ",\"copy\":[";
        for (std::size_t i = 0; i < copies.size(); ++i) {
            const auto& c = copies[i];
            if (i) out += ',';
            out += '[' + std::to_string(c.source.x) + ',' + std::to_string(c.source.y) + ',' +
                   std::to_string(c.source.width) + ',' + std::to_string(c.source.height) + ',' + std::to_string(c.x) +
                   ',' + std::to_string(c.y) + ']';
        }
        out += ']';
    }
    out += ",\"rects\":[";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& r = pictures[i].rect;
        if (i) out += ',';
        out += '[' + std::to_string(r.x) + ',' + std::to_string(r.y) + ',' + std::to_string(r.width) + ',' +
               std::to_string(r.height);
        // With codecs, a whole 1920 by 1080 picture is written as [0,0,1920,1080,"jpeg"].
        if (with_codecs) {
            out += ",\"";
            out += codec_name(pictures[i].codec);
            out += '"';
        }
        out += ']';
    }
    out += ']';
    // A null shape writes no "shape" member at all.
    if (shape) {
        out += ",\"shape\":[" + std::to_string(shape->hot_x) + ',' + std::to_string(shape->hot_y) + ',' +
               std::to_string(shape->width) + ',' + std::to_string(shape->height) + ']';
    }
    out += '}';
    return out;
}

}  // namespace vantrel
