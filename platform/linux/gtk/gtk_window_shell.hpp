// The desktop window on GTK 3 + WebKitGTK 4.1: the built-in page served through
// the private "vantrel" URI scheme, a promise bridge and events to the page.
#pragma once

#include <memory>

#include "platform/window_shell.hpp"

namespace vantrel::linux_gtk {

// The scheme and host the page is served from; navigation anywhere else is refused.
inline constexpr const char* page_origin = "vantrel://app/";

std::shared_ptr<platform::WindowShell> make_gtk_window_shell();

}  // namespace vantrel::linux_gtk
