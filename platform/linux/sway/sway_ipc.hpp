// sway's IPC: one message at a time over its unix socket ($SWAYSOCK), in its
// binary framing ("i3-ipc", payload length, message type, payload). Replies
// are bounded in size and every exchange in time, so a stuck or hostile
// compositor cannot hang or flood a session.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform::sway {

enum class IpcMessage : std::uint32_t {
    run_command = 0,
    get_workspaces = 1,
    get_outputs = 3,
    get_tree = 4,
};

// The largest reply accepted; a desktop's whole tree fits many times over.
inline constexpr std::uint32_t max_reply_bytes = 16u << 20;
// What one exchange (connect, send, whole reply) may take.
inline constexpr std::chrono::milliseconds ipc_limit{5000};

// The socket path of the session: $SWAYSOCK, or "" when unset.
std::string session_socket();

// Sends one message on a fresh connection to socket_path and returns the reply's payload.
std::expected<std::string, std::string> ipc_request(const std::string& socket_path, IpcMessage type,
                                                    const std::string& payload,
                                                    std::chrono::milliseconds limit = ipc_limit);

// Whether a compositor answers on socket_path (a get_outputs that parses).
bool ipc_answers(const std::string& socket_path, std::chrono::milliseconds limit = std::chrono::milliseconds(1000));

// One output as get_outputs reports it, its rectangle in layout points.
struct OutputInfo {
    std::string name;
    bool active = false;
    int x = 0, y = 0, width = 0, height = 0;
};

std::expected<std::vector<OutputInfo>, std::string> parse_outputs(const std::string& json);

// One workspace as get_workspaces reports it.
struct WorkspaceInfo {
    std::string name;
    std::string output;
    bool focused = false;  // the one the keyboard types into and new windows open on
    bool operator==(const WorkspaceInfo&) const = default;
};
std::expected<std::vector<WorkspaceInfo>, std::string> parse_workspaces(const std::string& json);
// The error text of the first failed command of a run_command reply, or nothing when all succeeded.
std::optional<std::string> command_failure(const std::string& json);
// Ids of the windows (tiled and floating) on the workspaces of the output named output.
std::expected<std::vector<std::int64_t>, std::string> windows_on_output(const std::string& tree_json,
                                                                        const std::string& output);
// Whether name may be put into a command unquoted: output names the compositor gave.
bool is_plain_name(const std::string& name);

}  // namespace vantrel::platform::sway
