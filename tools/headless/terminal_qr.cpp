#include "terminal_qr.hpp"

#include "main/address.hpp"

namespace vantrel::headless {

std::string terminal_qr(std::string_view text, bool colour) {
    // The panel's code: the same rules, drawn with half blocks.
    const QrModules code = qr_modules(text);
    if (code.size == 0) return {};
    constexpr int quiet = 2;
    const int size = code.size;
    // Light modules are drawn lit: on a dark terminal the code reads the right way round.
    auto light = [&](int x, int y) { return !code.is_dark(x, y); };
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
