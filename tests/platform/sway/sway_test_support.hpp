// Helpers for tests on the fixture's headless sway: joining its session
// (Wayland display and IPC socket) and sway's own view of its outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "../fixture_session.hpp"
#include "platform/linux/sway/sway_ipc.hpp"

namespace vantrel::sway_test {

// Takes the fixture's session variables (from VANTREL_SWAY_ENV_FILE) into this
// process; an X display or session bus of the caller's own must not be used.
inline void join_fixture_session() {
    fixture_session::join("VANTREL_SWAY_ENV_FILE", "sway");
    unsetenv("DISPLAY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The outputs sway has now, as its IPC reports them.
inline std::vector<platform::sway::OutputInfo> sway_outputs() {
    auto reply = platform::sway::ipc_request(platform::sway::session_socket(), platform::sway::IpcMessage::get_outputs, "");
    if (!reply) throw std::runtime_error("get_outputs: " + reply.error());
    auto outputs = platform::sway::parse_outputs(*reply);
    if (!outputs) throw std::runtime_error("get_outputs: " + outputs.error());
    return *outputs;
}

// The outputs a user's pointer can reach: those touching the first one, directly or through others.
inline std::vector<platform::sway::OutputInfo> reachable_outputs() {
    auto all = sway_outputs();
    std::vector<platform::sway::OutputInfo> reached;
    if (all.empty()) return reached;
    reached.push_back(all.front());
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& o : all) {
            bool in = false, touches = false;
            for (const auto& r : reached) {
                in = in || r.name == o.name;
                const bool x_touch = o.x <= r.x + r.width && r.x <= o.x + o.width;
                const bool y_touch = o.y <= r.y + r.height && r.y <= o.y + o.height;
                touches = touches || (o.active && x_touch && y_touch);
            }
            if (!in && touches) {
                reached.push_back(o);
                grew = true;
            }
        }
    }
    return reached;
}

}  // namespace vantrel::sway_test
