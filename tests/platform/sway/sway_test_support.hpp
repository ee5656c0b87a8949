// Helpers for tests on the fixture's headless sway: joining its session
// (Wayland display and IPC socket) and sway's own view of its outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/sway/sway_ipc.hpp"

namespace vantrel::sway_test {

// Takes the fixture's session variables (from VANTREL_SWAY_ENV_FILE) into this process.
inline void join_fixture_session() {
    const char* path = std::getenv("VANTREL_SWAY_ENV_FILE");
    if (!path) throw std::runtime_error("VANTREL_SWAY_ENV_FILE is not set: run through ctest (fixture sway)");
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("no session recorded in ") + path + ": the sway fixture did not start");
    std::string line;
    int taken = 0;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        ++taken;
    }
    if (taken == 0) throw std::runtime_error(std::string("empty session file ") + path);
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
