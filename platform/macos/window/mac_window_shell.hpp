// The desktop window on AppKit + WKWebView: the built-in page served through
// the private "vantrel" scheme, a promise bridge and events to the page.
#pragma once

#include <memory>

#include "platform/window_shell.hpp"

namespace vantrel::macos_window {

std::shared_ptr<platform::WindowShell> make_mac_window_shell();

}  // namespace vantrel::macos_window
