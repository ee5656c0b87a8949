// The command bridge's native side: routes a page call by exact name to its
// command after checking the arguments; bad calls never reach a command.
#pragma once

#include "main/app_state.hpp"
#include "platform/window_shell.hpp"

namespace vantrel {

// The handler the window shell (or the headless runner) calls. The state and
// services must outlive it.
platform::CommandHandler make_command_handler(AppState& state, const AppServices& services);

}  // namespace vantrel
