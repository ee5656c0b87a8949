// The desktop application on Linux: the X11/PulseAudio/Avahi backends and the
// GTK window.
#include <glib.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "gtk_window_shell.hpp"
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
    // Lets the desktop match the window to its desktop entry and icon.
    g_set_prgname(std::string(vantrel::identity::identifier).c_str());
    g_set_application_name(std::string(vantrel::identity::product_name).c_str());
    return vantrel::run_app(vantrel::platform::make_platform(), vantrel::linux_gtk::make_gtk_window_shell());
}
