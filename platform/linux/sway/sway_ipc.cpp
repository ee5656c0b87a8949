#include "sway_ipc.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cerrno>
#include <string_view>
#include <cstdlib>
#include <cstring>

namespace vantrel::platform::sway {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr char magic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::size_t header_bytes = sizeof magic + 8;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits for the socket to be ready for events until the deadline; false on time-out.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, int(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

std::expected<void, std::string> send_all(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!wait_for(fd, POLLOUT, deadline)) return std::unexpected("sway did not take the request in time");
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(std::string("cannot write to sway's IPC socket: ") + std::strerror(errno));
        }
        sent += std::size_t(n);
    }
    return {};
}

std::expected<void, std::string> receive_exactly(int fd, char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        if (!wait_for(fd, POLLIN, deadline)) return std::unexpected("sway did not answer in time");
        const ssize_t n = recv(fd, out + got, size - got, 0);
        if (n == 0) return std::unexpected("sway closed its IPC connection");
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::unexpected(std::string("cannot read sway's IPC socket: ") + std::strerror(errno));
        }
        got += std::size_t(n);
    }
    return {};
}

std::expected<json::value, std::string> parse(const std::string& text) {
    json::parse_options options;
    options.max_depth = 256;  // a tree nests containers; deeper is not a desktop
    boost::system::error_code error;
    json::value value = json::parse(text, error, {}, options);
    if (error) return std::unexpected("sway's reply is not JSON: " + error.message());
    return value;
}

int integer(const json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    if (!v) return 0;
    if (v->is_int64()) return int(std::clamp<std::int64_t>(v->as_int64(), -(1 << 30), 1 << 30));
    if (v->is_uint64()) return int(std::min<std::uint64_t>(v->as_uint64(), 1 << 30));
    return 0;
}

void collect_windows(const json::value& node, std::vector<std::int64_t>& out, int depth) {
    if (depth > 256 || !node.is_object()) return;
    const auto& o = node.as_object();
    const auto* type = o.if_contains("type");
    const bool is_window = type && type->is_string() && (type->as_string() == "con" || type->as_string() == "floating_con");
    const auto* nodes = o.if_contains("nodes");
    const auto* floating = o.if_contains("floating_nodes");
    const bool has_children = (nodes && nodes->is_array() && !nodes->as_array().empty()) ||
                              (floating && floating->is_array() && !floating->as_array().empty());
    // A window is a leaf; moving a split container would move its windows too,
    // but leaves are what every sway version accepts.
    if (is_window && !has_children) {
        if (const auto* id = o.if_contains("id"); id && id->is_int64()) out.push_back(id->as_int64());
        return;
    }
    for (const auto* list : {nodes, floating})
        if (list && list->is_array())
            for (const auto& child : list->as_array()) collect_windows(child, out, depth + 1);
}

}  // namespace

std::string session_socket() {
    const char* path = std::getenv("SWAYSOCK");
    return path ? path : "";
}

std::expected<std::string, std::string> ipc_request(const std::string& socket_path, IpcMessage type,
                                                    const std::string& payload, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path.empty()) return std::unexpected("SWAYSOCK is not set");
    if (socket_path.size() >= sizeof address.sun_path) return std::unexpected("sway's IPC socket path is too long");
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return std::unexpected(std::string("cannot make a socket: ") + std::strerror(errno));
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN)
            return std::unexpected("cannot reach sway at " + socket_path + ": " + std::strerror(errno));
        if (!wait_for(fd.get(), POLLOUT, deadline)) return std::unexpected("sway did not accept the IPC connection in time");
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) return std::unexpected("cannot reach sway at " + socket_path + ": " + std::strerror(error));
    }

    if (payload.size() > max_reply_bytes) return std::unexpected("IPC request too large");
    std::string message(magic, sizeof magic);
    const std::uint32_t header[2] = {std::uint32_t(payload.size()), std::uint32_t(type)};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    if (auto sent = send_all(fd.get(), message, deadline); !sent) return std::unexpected(sent.error());

    char head[header_bytes];
    if (auto got = receive_exactly(fd.get(), head, sizeof head, deadline); !got) return std::unexpected(got.error());
    if (std::memcmp(head, magic, sizeof magic) != 0) return std::unexpected("sway's IPC reply has no i3-ipc header");
    std::uint32_t length = 0, reply_type = 0;
    std::memcpy(&length, head + sizeof magic, 4);
    std::memcpy(&reply_type, head + sizeof magic + 4, 4);
    if (reply_type != std::uint32_t(type)) return std::unexpected("sway answered another IPC message type");
    if (length > max_reply_bytes)
        return std::unexpected("sway's IPC reply of " + std::to_string(length) + " bytes is larger than accepted");
    std::string reply(length, '\0');
    if (auto got = receive_exactly(fd.get(), reply.data(), length, deadline); !got) return std::unexpected(got.error());
    return reply;
}

bool ipc_answers(const std::string& socket_path, std::chrono::milliseconds limit) {
    auto reply = ipc_request(socket_path, IpcMessage::get_outputs, "", limit);
    return reply && parse_outputs(*reply).has_value();
}

std::expected<std::vector<OutputInfo>, std::string> parse_outputs(const std::string& text) {
    auto value = parse(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_array()) return std::unexpected("sway's output list is not a list");
    std::vector<OutputInfo> out;
    for (const auto& item : value->as_array()) {
        if (!item.is_object()) continue;
        const auto& o = item.as_object();
        OutputInfo info;
        if (const auto* name = o.if_contains("name"); name && name->is_string()) info.name = name->as_string().c_str();
        if (const auto* active = o.if_contains("active"); active && active->is_bool()) info.active = active->as_bool();
        if (const auto* rect = o.if_contains("rect"); rect && rect->is_object()) {
            const auto& r = rect->as_object();
            info.x = integer(r, "x");
            info.y = integer(r, "y");
            info.width = integer(r, "width");
            info.height = integer(r, "height");
        }
        if (!info.name.empty()) out.push_back(std::move(info));
    }
    return out;
}

std::expected<std::vector<WorkspaceInfo>, std::string> parse_workspaces(const std::string& text) {
    auto value = parse(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_array()) return std::unexpected("sway's workspace list is not a list");
    std::vector<WorkspaceInfo> out;
    for (const auto& item : value->as_array()) {
        if (!item.is_object()) continue;
        const auto& o = item.as_object();
        const auto* name = o.if_contains("name");
        const auto* output = o.if_contains("output");
        const auto* focused = o.if_contains("focused");
        if (name && name->is_string() && output && output->is_string())
            out.push_back({name->as_string().c_str(), output->as_string().c_str(),
                           focused && focused->is_bool() && focused->as_bool()});
    }
    return out;
}

std::optional<std::string> command_failure(const std::string& text) {
    auto value = parse(text);
    if (!value) return value.error();
    if (!value->is_array()) return "sway's command reply is not a list";
    for (const auto& item : value->as_array()) {
        if (!item.is_object()) return "sway's command reply is malformed";
        const auto& o = item.as_object();
        const auto* success = o.if_contains("success");
        if (success && success->is_bool() && success->as_bool()) continue;
        const auto* error = o.if_contains("error");
        return error && error->is_string() ? std::string(error->as_string().c_str()) : "a sway command failed";
    }
    return std::nullopt;
}

std::expected<std::vector<std::int64_t>, std::string> windows_on_output(const std::string& tree_json,
                                                                        const std::string& output) {
    auto tree = parse(tree_json);
    if (!tree) return std::unexpected(tree.error());
    std::vector<std::int64_t> out;
    if (!tree->is_object()) return out;
    const auto* outputs = tree->as_object().if_contains("nodes");
    if (!outputs || !outputs->is_array()) return out;
    for (const auto& node : outputs->as_array()) {
        if (!node.is_object()) continue;
        const auto* name = node.as_object().if_contains("name");
        if (!name || !name->is_string() || name->as_string() != output) continue;
        if (const auto* workspaces = node.as_object().if_contains("nodes"); workspaces && workspaces->is_array())
            for (const auto& workspace : workspaces->as_array()) {
                if (!workspace.is_object()) continue;
                for (const char* key : {"nodes", "floating_nodes"})
                    if (const auto* list = workspace.as_object().if_contains(key); list && list->is_array())
                        for (const auto& child : list->as_array()) collect_windows(child, out, 0);
            }
    }
    return out;
}

bool is_plain_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    // Words the compositor reads as part of a command rather than as a name
    // (in any case): "rename workspace next to …" would rename another
    // workspace than the one named "next".
    static constexpr std::string_view keywords[] = {"to",      "next",           "prev",           "current",
                                                    "number",  "back_and_forth", "next_on_output", "prev_on_output"};
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (auto keyword : keywords)
        if (lower == keyword) return false;
    return true;
}

}  // namespace vantrel::platform::sway
