// A command's answer whatever escapes it. On a Mac an Objective-C exception
// (a message the receiver does not implement, an argument it refuses) would
// otherwise end the app from the command thread; the runtime table hands it
// on as ObjcException, and the page hears that the command failed and why.
#pragma once

#include <exception>
#include <expected>
#include <string>

#include "platform/window_shell.hpp"

namespace vantrel::platform::macos {

inline std::expected<std::string, std::string> answer_command(const CommandHandler& commands,
                                                              const std::string& name, const std::string& args) {
    try {
        return commands(name, args);
    } catch (const std::exception& failure) {
        return std::unexpected(name + " failed: " + failure.what());
    }
}

}  // namespace vantrel::platform::macos
