// Start-up of the desktop application: discovery, the shared state, the
// runtime, the command handler and the window, then the main loop.
#pragma once

#include <memory>

#include "platform/platform.hpp"
#include "platform/window_shell.hpp"

namespace vantrel {

// The one window: "Vantrel", 560 x 640, fixed size, the built-in control panel,
// told which system's words to use.
platform::WindowConfig main_window_config(const platform::HostWording& wording = {});

// Runs until the user quits; the process exit code.
int run_app(platform::Platform platform, std::shared_ptr<platform::WindowShell> shell);

}  // namespace vantrel
