#include "terminal_qr.hpp"

#include <optional>
#include <qrcodegen.hpp>

namespace vantrel::headless {

std::string terminal_qr(std::string_view text, bool colour) {
    using qrcodegen::QrCode;
    using qrcodegen::QrSegment;
    std::string owned(text);
    std::optional<QrCode> code;
    try {
        code.emplace(QrCode::encodeSegments(QrSegment::makeSegments(owned.c_str()), QrCode::Ecc::MEDIUM,
                                            QrCode::MIN_VERSION, QrCode::MAX_VERSION, -1, false));
    } catch (const qrcodegen::data_too_long&) {
        return {};
    }
    constexpr int quiet = 2;
    const int size = code->getSize();
    // Light modules are drawn lit: on a dark terminal the code reads the right way round.
    auto light = [&](int x, int y) { return x < 0 || y < 0 || x >= size || y >= size || !code->getModule(x, y); };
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
