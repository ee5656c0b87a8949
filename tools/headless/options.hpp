// The headless runner's command line: the connect settings, --json,
// --help, --version, and the internal --port used by tests only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::headless {

struct Options {
    std::string mode = "wifi";
    std::string quality = "medium";
    std::string audio = "both";
    std::string resolution = "retina";
    std::string screens = "share";
    bool json = false;
    bool help = false;
    bool version = false;
    std::optional<std::uint16_t> port;  // internal: lets tests run beside another session
};

// The options, or the reason they are refused.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string usage(const std::string& program);

// The --version line: the program's name and the application's version.
std::string version_line();

}  // namespace vantrel::headless
