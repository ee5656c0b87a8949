#include "server/audio_header.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vantrel::server {
namespace {

// The shortest text that reads back as the same double, written in plain
// decimal for exponents from -5 to 15 and in scientific notation outside.
std::string json_float(double value) {
    if (!std::isfinite(value)) return "null";
    char sci[64];
    auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view text(sci, end - sci);  // [-]d[.ddd]e[+-]xx
    std::string out;
    if (text.front() == '-') {
        out.push_back('-');
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c != '.') digits.push_back(c);
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point > 0 && point <= 16) {
        if (count <= point) {
            out += digits + std::string(point - count, '0') + ".0";
        } else {
            out += digits.substr(0, point) + "." + digits.substr(point);
        }
    } else if (point > -5 && point <= 0) {
        out += "0." + std::string(-point, '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (count > 1) out += "." + digits.substr(1);
        out += "e" + std::to_string(exponent);
    }
    return out;
}

}  // namespace

std::string audio_header(std::uint32_t channels, double sample_rate) {
    return "{\"channels\":" + std::to_string(channels) + ",\"sampleRate\":" + json_float(sample_rate) + "}";
}

}  // namespace vantrel::server
