// The session's one display: the virtual monitor, the capture thread that
// films it and the frame channel's sending end. They exist together or not at
// all: the first greeting makes all three, the session's end removes all three.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "capture/frame.hpp"
#include "platform/events.hpp"
#include "platform/stop.hpp"
#include "platform/virtual_monitor.hpp"
#include "virtual_display/monitor_geometry.hpp"
#include "virtual_display/virtual_display.hpp"

namespace vantrel {

// Each axis of a greeting's size is clamped to this range.
inline constexpr std::uint32_t min_display_side = 640;
inline constexpr std::uint32_t max_display_side = 2560;

// What a viewer takes from the display: its frames, the monitor's input and
// geometry. The viewer's own sending end keeps the channel open for it.
struct DisplayView {
    std::uint32_t display_id = 0;
    MonitorGeometry geometry;
    std::shared_ptr<platform::Events> input;
    FrameSender tx;
    FrameReceiver rx;
    std::shared_ptr<StreamDemand> demand;  // what this viewer needs, counted in by the viewer
};

struct DisplayRefusal {
    std::string reason;
    bool session_ended = false;  // nothing will ever be made: not worth telling anyone
};

class DisplayStream {
public:
    DisplayStream(std::shared_ptr<platform::VirtualMonitors> monitors, std::uint32_t fps, std::uint8_t quality)
        : monitors_(std::move(monitors)), fps_(fps), quality_(quality) {}
    ~DisplayStream() { close(); }
    DisplayStream(const DisplayStream&) = delete;
    DisplayStream& operator=(const DisplayStream&) = delete;

    // Joins the display if one exists.
    std::optional<DisplayView> join();

    struct Greeted {
        DisplayView view;
        bool created = false;  // this greeting made the display
    };
    // Joins the display, or makes it at the greeting's size (each axis clamped)
    // with its capture thread and channel when none exists. A refusal leaves
    // nothing behind; the next greeting tries again. Blocks for as long as
    // the desktop takes to make a monitor (seconds on a slow compositor).
    std::expected<Greeted, DisplayRefusal> greet(std::uint32_t vw, std::uint32_t vh);

    // greet() on the display's own thread: the calling coroutine waits for
    // the result without holding the thread it runs on, so a slow desktop
    // never stops the server's other connections. Greetings are taken in
    // turn there: the first makes the display, the later ones join it.
    boost::asio::awaitable<std::expected<Greeted, DisplayRefusal>> greet_async(std::uint32_t vw, std::uint32_t vh);

    // Stops the capture thread (and waits for it), removes the monitor and
    // drops the sending end; no display is made afterwards. A display being
    // made meanwhile is waited for and removed.
    void close();

    bool has_display() const;

private:
    // Destroyed bottom-up: the capture thread, then the monitor, then the channel.
    struct Live {
        FrameSender tx;
        std::shared_ptr<StreamDemand> demand;
        std::shared_ptr<platform::Events> input;
        VirtualDisplay display;
        StoppableThread capture;
    };
    static DisplayView view_of(Live& live);

    std::shared_ptr<platform::VirtualMonitors> monitors_;
    std::uint32_t fps_;
    std::uint8_t quality_;
    std::mutex create_mutex_;  // held by the one making a display, for as long as that takes
    mutable std::mutex mutex_;  // held only for short sections; never across a desktop's or network's wait
    std::optional<Live> live_;
    bool closed_ = false;
    boost::asio::thread_pool maker_{1};  // last: joined before anything it uses goes
};

}  // namespace vantrel
