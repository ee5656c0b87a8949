// sway's Screen: whether sway answers on its IPC socket.
#pragma once

#include <expected>
#include <string>

#include "platform/screen.hpp"
#include "sway_monitor_state.hpp"

namespace vantrel::platform::sway {

inline std::string socket_or_session(const std::string& socket) {
    return socket.empty() ? sway::session_socket() : socket;
}

class SwayScreen final : public Screen {
public:
    explicit SwayScreen(std::string socket) : socket_(std::move(socket)) {}
    std::expected<void, std::string> check_capture_access() override {
        auto listed = outputs(socket_or_session(socket_));
        if (!listed) return std::unexpected("sway does not answer on its IPC socket: " + listed.error());
        return {};
    }
    // sway asks no permission of its own clients.
    std::expected<void, std::string> request_capture_access() override { return check_capture_access(); }

private:
    std::string socket_;
};

}  // namespace vantrel::platform::sway
