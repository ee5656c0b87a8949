// Start-up of the desktop application: discovery, the shared state, the
// runtime, the command handler and the window, then the main loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "main/app_state.hpp"
#include "platform/platform.hpp"
#include "platform/window_shell.hpp"

namespace vantrel {

// The one window: "Vantrel", 560 x 640, fixed size, the built-in control panel,
// told which system's words to use.
platform::WindowConfig main_window_config(const platform::HostWording& wording = {});

// Runs the platform's window until the user quits; the process exit code.
int run_app(platform::Platform platform);

// Ends the open session, if any, and gives its viewers' handlers up to
// patience to finish on the runtime (each lets go of what its tablet held and
// reports its count) before the caller stops the runtime.
void end_session_for_exit(AppState& state, std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace vantrel
