// The desktop application: the platform's backends and its window.
#include <cstdio>
#include <string>
#include <string_view>

#include "main/identity.hpp"
#include "main/startup.hpp"

int main(int argc, char** argv) {
    // The application takes no options; --version and --help only answer and
    // leave, as packaging tools and users expect of any command.
    if (argc > 1) {
        const std::string_view arg = argv[1];
        if (arg == "--version") {
            std::printf("vantrel %s\n", std::string(vantrel::identity::version).c_str());
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("Usage: vantrel [--version | --help]\n"
                        "%s.\n"
                        "Opens the Vantrel window; without a desktop window, vantrel-headless opens\n"
                        "the same display session from a terminal.\n",
                        std::string(vantrel::identity::description_linux).c_str());
            return 0;
        }
    }
    return vantrel::run_app(vantrel::platform::make_platform(/*with_window=*/true));
}
