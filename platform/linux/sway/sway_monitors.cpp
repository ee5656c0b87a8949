#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/linux/common/input_mapping.hpp"
#include "sway_backend.hpp"
#include "sway_ipc.hpp"
#include "sway_output.hpp"

namespace vantrel::platform {
namespace {

using sway::IpcMessage;
using sway::OutputInfo;

// sway 1.7 can neither remove an output it made nor disable one on the
// headless backend (the commit fails, and the output stays where it was).
// So a released monitor is parked: its windows go to the user's own
// monitor and it moves this far left of every monitor, out of reach of the
// pointer (which cannot cross empty space between outputs) and not the
// rightmost monitor that programs may look for; the next session takes a
// parked output back instead of making another.
constexpr int parked_from_x = 1'000'000;
constexpr int parked_gap = 100'000;
const std::string parked_workspace_prefix = "vantrel-parked-";
// How long a new output may take to send its first picture.
constexpr std::chrono::milliseconds first_picture_limit{10000};

bool is_parked(const OutputInfo& o) {
    return o.x <= -parked_from_x;
}

bool is_headless(const OutputInfo& o) {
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

std::expected<std::vector<OutputInfo>, std::string> outputs(const std::string& socket) {
    auto reply = sway::ipc_request(socket, IpcMessage::get_outputs, "");
    if (!reply) return std::unexpected(reply.error());
    return sway::parse_outputs(*reply);
}

std::expected<void, std::string> run(const std::string& socket, const std::string& command) {
    auto reply = sway::ipc_request(socket, IpcMessage::run_command, command);
    if (!reply) return std::unexpected(reply.error());
    if (auto failure = sway::command_failure(*reply)) return std::unexpected("sway refused \"" + command + "\": " + *failure);
    return {};
}

// Names of the workspaces on an output that may go into a command.
std::vector<std::string> workspaces_on(const std::string& socket, const std::string& output) {
    std::vector<std::string> out;
    auto reply = sway::ipc_request(socket, IpcMessage::get_workspaces, "");
    if (!reply) return out;
    if (auto all = sway::parse_workspaces(*reply))
        for (const auto& w : *all)
            if (w.output == output && sway::is_plain_name(w.name)) out.push_back(w.name);
    return out;
}

// Whether the focused workspace is on the output.
bool has_focus(const std::string& socket, const std::string& output) {
    auto reply = sway::ipc_request(socket, IpcMessage::get_workspaces, "");
    if (!reply) return false;
    auto all = sway::parse_workspaces(*reply);
    if (!all) return false;
    return std::any_of(all->begin(), all->end(), [&](const auto& w) { return w.focused && w.output == output; });
}

// Moves the output's windows and the focus to another monitor of the user's and parks it.
void park(const std::string& socket, const std::string& name) {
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
void unpark_workspace(const std::string& socket, const std::string& name) {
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

// A coordinate rounded to the output's pixels; outside it, its edge.
std::uint32_t on_output(double v, std::uint32_t extent) {
    if (!std::isfinite(v) || v < 0) return 0;
    return std::uint32_t(std::min(std::round(v), double(extent - 1)));
}

class SwayInput final : public Events {
public:
    explicit SwayInput(std::shared_ptr<MonitorState> state) : state_(std::move(state)) {}

    void post_mouse(MouseAction action, Point local) override {
        const auto size = state_->size;
        const double scale = state_->scale;
        // The pointer is bound to the output: a point outside it goes to its
        // edge. Placed in pixels of the output, which sway maps onto its points.
        const auto x = on_output(local.x * scale, size.width);
        const auto y = on_output(local.y * scale, size.height);
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->open) return;
            state_->pointer = Point{x / scale, y / scale};
        }
        auto& out = *state_->output;
        out.pointer_motion(x, y, size.width, size.height);
        switch (action) {
            case MouseAction::move:
            case MouseAction::drag: break;
            case MouseAction::left_down: out.pointer_button(sway::button_left, true); break;
            case MouseAction::left_up: out.pointer_button(sway::button_left, false); break;
            case MouseAction::right_down: out.pointer_button(sway::button_right, true); break;
            case MouseAction::right_up: out.pointer_button(sway::button_right, false); break;
        }
    }

    void post_scroll(std::int32_t dx, std::int32_t dy) override {
        std::lock_guard order(scroll_mutex_);
        for (const auto& wheel : scroll_.add(dx, dy)) {
            const bool vertical = wheel.button == 4 || wheel.button == 5;
            const bool negative = wheel.button == 4 || wheel.button == 6;
            state_->output->pointer_axis(vertical ? sway::Axis::vertical : sway::Axis::horizontal,
                                         negative ? -wheel.count : wheel.count);
        }
    }

    void post_key(NamedKey key, bool down) override {
        state_->output->keysym(std::uint32_t(linux_input::keysym_for_key(key)), down);
    }

    void post_text(std::u16string_view text, StopToken stop) override {
        std::vector<std::uint32_t> keysyms;
        for (char32_t c : linux_input::decode_utf16(text))
            if (const auto sym = std::uint32_t(linux_input::keysym_for_character(c))) keysyms.push_back(sym);
        state_->output->type(keysyms, stop);
    }

private:
    std::shared_ptr<MonitorState> state_;
    std::mutex scroll_mutex_;
    linux_input::ScrollAccumulator scroll_;
};

class SwayCapturer final : public DisplayCapturer {
public:
    explicit SwayCapturer(std::shared_ptr<MonitorState> state) : state_(std::move(state)) {}

    std::optional<ImageView> capture() override {
        if (!state_->is_open() || state_->output->lost()) return std::nullopt;
        generation_ = state_->output->latest(picture_, generation_);
        if (generation_ == 0) return std::nullopt;
        return ImageView{picture_.width, picture_.height, picture_.bytes_per_row, picture_.bytes};
    }
    std::optional<Point> pointer() override {
        std::lock_guard lock(state_->mutex);
        if (!state_->open) return std::nullopt;
        return state_->pointer;
    }
    // sway itself went away: nothing will come of this output again.
    bool ended() override { return state_->output->lost(); }
    std::optional<std::vector<PixelRect>> damage() override {
        if (!state_->is_open()) return std::vector<PixelRect>{};
        // The first answer: the caller compares whole pictures once.
        if (!damage_seen_) {
            damage_seen_ = state_->output->generation();
            return std::nullopt;
        }
        return state_->output->damage_after(*damage_seen_);
    }

private:
    std::shared_ptr<MonitorState> state_;
    sway::Picture picture_;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> damage_seen_;
};

class SwayMonitor final : public VirtualMonitor {
public:
    SwayMonitor(std::shared_ptr<MonitorState> state, std::uint32_t id)
        : state_(std::move(state)), id_(id), input_(std::make_shared<SwayInput>(state_)) {}
    ~SwayMonitor() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = false;
        }
        state_->output->close();
        park(state_->socket, state_->name);
    }
    std::uint32_t display_id() const override { return id_; }
    PixelSize size() const override { return state_->size; }
    double scale() const override { return state_->scale; }
    std::unique_ptr<DisplayCapturer> open_capturer() override { return std::make_unique<SwayCapturer>(state_); }
    std::shared_ptr<Events> input() override { return input_; }

private:
    std::shared_ptr<MonitorState> state_;
    std::uint32_t id_;
    std::shared_ptr<SwayInput> input_;
};

std::string socket_or_session(const std::string& socket) {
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

class SwayMonitors final : public VirtualMonitors {
public:
    explicit SwayMonitors(std::string socket) : socket_(std::move(socket)) {}

    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                        std::uint32_t height) override {
        return make(width, height, 1);
    }
    // sway draws an output at any whole scale; its pictures keep their pixels.
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> create_scaled(std::uint32_t width,
                                                                               std::uint32_t height,
                                                                               std::uint32_t scale) override {
        return make(width, height, scale == 2 && width % 2 == 0 && height % 2 == 0 ? 2 : 1);
    }

private:
    std::expected<std::unique_ptr<VirtualMonitor>, std::string> make(std::uint32_t width, std::uint32_t height,
                                                                      std::uint32_t scale) {
        if (width == 0 || height == 0 || width > sway::max_picture_side || height > sway::max_picture_side)
            return std::unexpected("cannot create a " + std::to_string(width) + "x" + std::to_string(height) +
                                   " monitor");
        const std::string socket = socket_or_session(socket_);
        // One at a time: two creations must not take the same parked output.
        std::lock_guard lock(mutex_);
        auto before = outputs(socket);
        if (!before) return std::unexpected("sway does not answer on its IPC socket: " + before.error());

        std::string name;
        for (const auto& o : *before)
            if (o.active && is_headless(o) && is_parked(o)) {
                name = o.name;
                break;
            }
        if (name.empty()) {
            if (auto made = run(socket, "create_output"); !made) return std::unexpected(made.error());
            auto after = outputs(socket);
            if (!after) return std::unexpected(after.error());
            for (const auto& o : *after) {
                bool known = false;
                for (const auto& b : *before) known = known || b.name == o.name;
                if (!known && is_headless(o)) name = o.name;
            }
            if (name.empty()) return std::unexpected("sway made no new headless output");
        }

        // Right of every monitor in use, level with the top of the rightmost.
        int x = 0, y = 0;
        for (const auto& o : *before)
            if (o.name != name && o.active && !is_parked(o) && o.x + o.width >= x) {
                x = o.x + o.width;
                y = o.y;
            }
        auto fail = [&](const std::string& reason) -> std::expected<std::unique_ptr<VirtualMonitor>, std::string> {
            park(socket, name);
            return std::unexpected(reason);
        };
        const std::string place = "output " + name + " enable mode " + std::to_string(width) + "x" +
                                  std::to_string(height) + " pos " + std::to_string(x) + " " + std::to_string(y) +
                                  " scale " + std::to_string(scale) + " transform normal";
        if (auto placed = run(socket, place); !placed) return fail(placed.error());
        unpark_workspace(socket, name);
        auto now = outputs(socket);
        if (!now) return fail(now.error());
        bool in_place = false;
        for (const auto& o : *now)
            in_place = in_place || (o.name == name && o.active && o.x == x && o.y == y &&
                                    o.width == int(width / scale) && o.height == int(height / scale));
        if (!in_place)
            return fail("sway did not make " + name + " " + std::to_string(width) + "x" + std::to_string(height));

        auto output = sway::SwayOutput::open(name);
        if (!output) return fail(output.error());
        auto state = std::make_shared<MonitorState>();
        state->socket = socket;
        state->name = name;
        state->size = {width, height};
        state->scale = scale;
        state->output = std::shared_ptr<sway::SwayOutput>(std::move(*output));
        if (!state->output->wait_for_picture(first_picture_limit)) {
            const auto why = state->output->copy_failure();
            state->output->close();
            return fail("sway sent no picture of " + name + " within " +
                        std::to_string(first_picture_limit.count() / 1000) + " s" + (why.empty() ? "" : ": " + why));
        }
        sway::Picture first;
        state->output->latest(first, 0);
        if (first.width != width || first.height != height) {
            state->output->close();
            return fail("sway's pictures of " + name + " are not " + std::to_string(width) + "x" +
                        std::to_string(height));
        }
        const auto id = std::uint32_t(std::strtoul(name.c_str() + std::string_view("HEADLESS-").size(), nullptr, 10));
        return std::make_unique<SwayMonitor>(std::move(state), id);
    }

    std::string socket_;
    std::mutex mutex_;
};

}  // namespace

SwayBackend make_sway_backend(std::string socket_path) {
    return SwayBackend{std::make_shared<SwayScreen>(socket_path), std::make_shared<SwayMonitors>(socket_path)};
}

}  // namespace vantrel::platform
