#include <algorithm>
#include <cmath>
#include <mutex>

#include "sway_backend.hpp"
#include "sway_ipc.hpp"
#include "sway_monitor.hpp"
#include "sway_monitor_state.hpp"
#include "sway_output.hpp"
#include "sway_screen.hpp"

namespace vantrel::platform {
namespace {

using namespace sway;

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
