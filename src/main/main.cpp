// The desktop application on Linux: the X11/PulseAudio/Avahi backends and the
// GTK window.
#include <glib.h>

#include <string>

#include "gtk_window_shell.hpp"
#include "main/identity.hpp"
#include "main/startup.hpp"

int main() {
    // Lets the desktop match the window to its desktop entry and icon.
    g_set_prgname(std::string(vantrel::identity::identifier).c_str());
    g_set_application_name(std::string(vantrel::identity::product_name).c_str());
    return vantrel::run_app(vantrel::platform::make_platform(), vantrel::linux_gtk::make_gtk_window_shell());
}
