// What the sway backend's contract classes share: one output's state, and
// how outputs are parked and taken back.
#pragma once

#include <algorithm>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.hpp"
#include "sway_ipc.hpp"
#include "sway_output.hpp"

namespace vantrel::platform::sway {

// sway 1.7 can neither remove an output it made nor disable one on the
// headless backend (the commit fails, and the output stays where it was).
// So a released monitor is parked: its windows go to the user's own
// monitor and it moves this far left of every monitor, out of reach of the
// pointer (which cannot cross empty space between outputs) and not the
// rightmost monitor that programs may look for; the next session takes a
// parked output back instead of making another.
inline constexpr int parked_from_x = 1'000'000;
inline constexpr int parked_gap = 100'000;
inline const std::string parked_workspace_prefix = "vantrel-parked-";
// How long a new output may take to send its first picture.
inline constexpr std::chrono::milliseconds first_picture_limit{10000};

inline bool is_parked(const OutputInfo& o) {
    return o.x <= -parked_from_x;
}

inline bool is_headless(const OutputInfo& o) {
    return o.name.starts_with("HEADLESS-") && sway::is_plain_name(o.name);
}

// What the pointer last was set to: no protocol reports where sway's pointer is.
struct MonitorState {
    std::string socket;
    std::string name;
    PixelSize size;
    double scale = 1;  // pixels per point of sway's layout
    std::shared_ptr<sway::SwayOutput> output;
    std::mutex mutex;
    bool open = true;
    std::optional<Point> pointer;

    bool is_open() {
        std::lock_guard lock(mutex);
        return open;
    }
};

inline std::expected<std::vector<OutputInfo>, std::string> outputs(const std::string& socket) {
    auto reply = sway::ipc_request(socket, IpcMessage::get_outputs, "");
    if (!reply) return std::unexpected(reply.error());
    return sway::parse_outputs(*reply);
}

inline std::expected<void, std::string> run(const std::string& socket, const std::string& command) {
    auto reply = sway::ipc_request(socket, IpcMessage::run_command, command);
    if (!reply) return std::unexpected(reply.error());
    if (auto failure = sway::command_failure(*reply)) return std::unexpected("sway refused \"" + command + "\": " + *failure);
    return {};
}

// Names of the workspaces on an output that may go into a command.
inline std::vector<std::string> workspaces_on(const std::string& socket, const std::string& output) {
    std::vector<std::string> out;
    auto reply = sway::ipc_request(socket, IpcMessage::get_workspaces, "");
    if (!reply) return out;
    if (auto all = sway::parse_workspaces(*reply))
        for (const auto& w : *all)
            if (w.output == output && sway::is_plain_name(w.name)) out.push_back(w.name);
    return out;
}

// Whether the focused workspace is on the output.
inline bool has_focus(const std::string& socket, const std::string& output) {
    auto reply = sway::ipc_request(socket, IpcMessage::get_workspaces, "");
    if (!reply) return false;
    auto all = sway::parse_workspaces(*reply);
    if (!all) return false;
    return std::any_of(all->begin(), all->end(), [&](const auto& w) { return w.focused && w.output == output; });
}

// Moves the output's windows and the focus to another monitor of the user's and parks it.
inline void park(const std::string& socket, const std::string& name) {
    auto all = outputs(socket);
    if (!all) return;
    std::string destination;
    int left = 0, width = 0;
    for (const auto& o : *all) {
        if (o.name == name) width = o.width;
        else left = std::min(left, o.x);
        if (o.name != name && o.active && !is_parked(o) && destination.empty() && sway::is_plain_name(o.name))
            destination = o.name;
    }
    if (!destination.empty()) {
        if (auto tree = sway::ipc_request(socket, IpcMessage::get_tree, ""))
            if (auto windows = sway::windows_on_output(*tree, name))
                for (auto id : *windows)
                    (void)run(socket, "[con_id=" + std::to_string(id) + "] move container to output " + destination);
        // sway leaves the focus on a workspace it moves out of sight: the
        // user's typing and next window would go where nobody can see them.
        if (has_focus(socket, name)) (void)run(socket, "focus output " + destination);
    }
    const int x = std::min(-parked_from_x, left - parked_gap - width);
    (void)run(socket, "output " + name + " pos " + std::to_string(x) + " 0");
    // The workspace sway keeps on the parked output would answer the user's
    // "workspace 2" and take the focus out of sight: it gets a name of its own.
    for (const auto& w : workspaces_on(socket, name))
        if (!w.starts_with(parked_workspace_prefix))
            (void)run(socket, "rename workspace " + w + " to " + parked_workspace_prefix + name);
}

// Gives the workspace of a parked output taken back the lowest free number.
inline void unpark_workspace(const std::string& socket, const std::string& name) {
    auto reply = sway::ipc_request(socket, IpcMessage::get_workspaces, "");
    if (!reply) return;
    auto all = sway::parse_workspaces(*reply);
    if (!all) return;
    for (const auto& w : *all) {
        if (w.output != name || !w.name.starts_with(parked_workspace_prefix) || !sway::is_plain_name(w.name)) continue;
        auto used = [&](int n) {
            return std::any_of(all->begin(), all->end(), [&](const auto& other) { return other.name == std::to_string(n); });
        };
        int number = 1;
        while (used(number)) ++number;
        (void)run(socket, "rename workspace " + w.name + " to " + std::to_string(number));
    }
}

}  // namespace vantrel::platform::sway
