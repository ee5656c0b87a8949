// Recording fake of the window shell: keeps the config and the command
// handler so a test can call commands as the page would; records events.
// Like a real shell, run() holds the calling thread until the window closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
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
    bool closed_at_start = false;     // run() returns as soon as the window is built

    std::expected<void, std::string> run(const platform::WindowConfig& c, platform::CommandHandler h) override {
        if (fail) return std::unexpected(*fail);
        std::unique_lock lock(mutex_);
        config = c;
        commands = std::move(h);
        running_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return closed_ || closed_at_start; });
        running_ = false;
        return {};
    }
    void emit(std::string_view event, std::string_view json_payload) override { events.emit(event, json_payload); }

    // Waits until the window is open; false on timeout.
    bool wait_until_open(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return running_; });
    }
    // The user closes the window: run() returns.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // Calls a command as the page would.
    std::expected<std::string, std::string> invoke(std::string_view name, std::string_view json_args = "{}") {
        platform::CommandHandler h;
        {
            std::lock_guard lock(mutex_);
            h = commands;
        }
        return h(name, json_args);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;
    bool closed_ = false;
};

}  // namespace vantrel::fakes
