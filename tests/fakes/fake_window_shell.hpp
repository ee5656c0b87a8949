// Recording fake of the window shell: keeps the config and the command
// handler so a test can call commands as the page would; records events.
#pragma once

#include <optional>

#include "fake_event_sink.hpp"
#include "platform/window_shell.hpp"

namespace vantrel::fakes {

class FakeWindowShell : public platform::WindowShell {
public:
    std::optional<platform::WindowConfig> config;
    platform::CommandHandler commands;
    FakeEventSink events;
    std::optional<std::string> fail;  // run() fails with this text

    std::expected<void, std::string> run(const platform::WindowConfig& c, platform::CommandHandler h) override {
        if (fail) return std::unexpected(*fail);
        config = c;
        commands = std::move(h);
        return {};
    }
    void emit(std::string_view event, std::string_view json_payload) override { events.emit(event, json_payload); }

    // Calls a command as the page would.
    std::expected<std::string, std::string> invoke(std::string_view name, std::string_view json_args = "{}") {
        return commands(name, json_args);
    }
};

}  // namespace vantrel::fakes
