// The session's displays. Each is a virtual monitor, the capture thread that
// films it and the frame channel's sending end, which exist together or not at
// all. Shared (the default), every tablet joins one display that the first
// greeting makes and the session's end removes. Each its own, every tablet
// gets a display of its own size, kept for a while after its pages leave so
// that a tablet coming back finds it again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    bool paused = false;         // the desktop ended the screens and allows none yet: the tablet waits
};

// Why a viewer's screen went away, as the tablet is told when its socket closes.
inline constexpr std::string_view screen_paused_text =
    "The computer paused the screen (locked, or its sharing stopped); it comes back by itself.";

// What every display of a session shares beyond the desktop.
struct DisplaySettings {
    std::uint32_t fps = 30;
    std::uint8_t quality = 52;
    // Pixels per point wanted of the desktop: 2 draws windows twice as large
    // on a monitor of the tablet's own pixels.
    std::uint32_t scale = 1;
    // Set while the desktop has ended a screen and allows no new one; cleared
    // when one is made again. Shared by every display of the session.
    std::shared_ptr<std::atomic<bool>> paused = std::make_shared<std::atomic<bool>>(false);
    // Told what the user should know but that stops nothing (the desktop
    // could not draw the monitor scaled), on the making thread.
    std::function<void(const std::string&)> on_note{};
};

// One display: made once however many greet at once, removed by close().
class OneDisplay {
public:
    OneDisplay(std::shared_ptr<platform::VirtualMonitors> monitors, DisplaySettings settings)
        : monitors_(std::move(monitors)), settings_(std::move(settings)) {}
    OneDisplay(std::shared_ptr<platform::VirtualMonitors> monitors, std::uint32_t fps, std::uint8_t quality)
        : OneDisplay(std::move(monitors), DisplaySettings{.fps = fps, .quality = quality}) {}
    ~OneDisplay() { close(); }
    OneDisplay(const OneDisplay&) = delete;
    OneDisplay& operator=(const OneDisplay&) = delete;

    // The display, unless there is none or the desktop ended it.
    std::optional<DisplayView> join();

    struct Greeted {
        DisplayView view;
        bool created = false;  // this greeting made the display
    };
    // Joins the display, or makes it at the greeting's size (each axis clamped)
    // with its capture thread and channel when none exists, or when the
    // desktop ended the one before. A refusal leaves nothing behind; the next
    // greeting tries again. Blocks for as long as the desktop takes to make a
    // monitor (seconds on a slow compositor).
    std::expected<Greeted, DisplayRefusal> greet(std::uint32_t vw, std::uint32_t vh);

    // greet() on the display's own thread: the calling coroutine waits for
    // the result without holding the thread it runs on, so a slow desktop
    // never stops the server's other connections. Greetings are taken in
    // turn there: the first makes the display, the later ones join it.
    boost::asio::awaitable<std::expected<Greeted, DisplayRefusal>> greet_async(std::uint32_t vw, std::uint32_t vh);

    // Stops the capture thread (and waits for it), removes the monitor and
    // drops the sending end; no display is made afterwards. A display being
    // made meanwhile is waited for and removed, and every greeting's answer
    // is handed back first. Never call it on the display's own thread.
    void close();

    bool has_display() const;
    // Its id and size once it exists.
    std::optional<std::pair<std::uint32_t, platform::PixelSize>> describe() const;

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
    DisplaySettings settings_;
    std::mutex create_mutex_;  // held by the one making a display, for as long as that takes
    mutable std::mutex mutex_;  // held only for short sections; never across a desktop's or network's wait
    std::optional<Live> live_;
    bool closed_ = false;
    std::mutex maker_mutex_;       // held while a greeting is queued on the maker, and while closing it to more
    bool maker_closed_ = false;
    std::mutex maker_join_mutex_;  // close() may come from two threads at once
    boost::asio::thread_pool maker_{1};  // last: joined before anything it uses goes
};

// Whether tablets share one screen or each gets its own.
enum class ScreensMode { share, each };

// "each" exactly; anything else shares.
ScreensMode screens_mode(std::string_view text);

// At most this many tablets have a screen of their own at once.
inline constexpr std::size_t max_tablet_screens = 4;
// A tablet's own screen waits this long for the tablet to come back.
inline constexpr std::chrono::seconds tablet_return_time{60};

inline constexpr std::string_view too_many_tablets_text =
    "At most 4 tablets can each have their own screen at once; disconnect another tablet to use this one.";

// One screen as the window lists it.
struct ScreenInfo {
    std::uint32_t display_id = 0;
    platform::PixelSize size;
    std::uint32_t viewers = 0;  // pages showing it now
    bool operator==(const ScreenInfo&) const = default;
};

class DisplayStream {
    struct Registry;

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        ScreensMode screens = ScreensMode::share;
        Clock clock;  // steady_clock when empty; a tablet's return time is measured on it
        // Each its own: told the screens after every change (a screen made,
        // a page come or gone, a screen removed), on the changing thread.
        std::function<void(const std::vector<ScreenInfo>&)> on_screens;
        // Pixels per point wanted of the desktop (see DisplaySettings).
        std::uint32_t scale = 1;
        std::function<void(const std::string&)> on_note{};
    };

    DisplayStream(std::shared_ptr<platform::VirtualMonitors> monitors, std::uint32_t fps, std::uint8_t quality,
                  Options options);
    DisplayStream(std::shared_ptr<platform::VirtualMonitors> monitors, std::uint32_t fps, std::uint8_t quality)
        : DisplayStream(std::move(monitors), fps, quality, Options{}) {}
    ~DisplayStream();
    DisplayStream(const DisplayStream&) = delete;
    DisplayStream& operator=(const DisplayStream&) = delete;

    ScreensMode screens() const { return screens_; }

    // Shared: joins the display if it exists. Each its own: nothing, since a
    // tablet must greet to be given its own.
    std::optional<DisplayView> join();

    // A page's hold on its tablet's screen: while any is held, the screen
    // stays; when the last goes, it waits for the tablet's return (shared:
    // it lasts until the session ends).
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& o) noexcept : registry_(std::move(o.registry_)), key_(std::move(o.key_)) { o.registry_.reset(); }
        Hold& operator=(Hold&& o) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { reset(); }
        void reset();

    private:
        friend class DisplayStream;
        Hold(std::shared_ptr<Registry> registry, std::string key) : registry_(std::move(registry)), key_(std::move(key)) {}
        std::shared_ptr<Registry> registry_;
        std::string key_;
    };

    struct Greeted {
        DisplayView view;
        bool created = false;  // this greeting made the display
        Hold hold;
        // Each its own, for a tablet that said which it is: the id of the
        // screen it holds and the secret that takes it back there, which
        // the page keeps. Empty otherwise.
        std::string tablet;
        std::string secret;
    };
    // Joins the tablet's display, or makes it at the greeting's size (each
    // axis clamped). Shared, the tablet is ignored: every greeting joins the
    // one display. Each its own, a greeting without a tablet is a tablet of
    // its own whose screen goes with its last page. A tablet's screen is
    // joined only with the secret it was given: a greeting with the id and
    // a wrong or no secret gets a screen of its own under a new id. A
    // refusal leaves nothing behind; the next greeting tries again. Blocks
    // while the desktop works.
    std::expected<Greeted, DisplayRefusal> greet(std::uint32_t vw, std::uint32_t vh, std::string_view tablet = {},
                                                 std::string_view secret = {});

    // The same, with the desktop's work on the display's own thread.
    boost::asio::awaitable<std::expected<Greeted, DisplayRefusal>> greet_async(std::uint32_t vw, std::uint32_t vh,
                                                                               std::string tablet = {},
                                                                               std::string secret = {});

    // Removes the screens whose tablet has not come back in time. Done every
    // second by the registry's own thread when each tablet has its own.
    void sweep();

    // The screens that exist, oldest first.
    std::vector<ScreenInfo> screens_now() const;

    // Removes every display (waiting for one being made); none is made afterwards.
    void close();

    bool has_display() const;

private:
    // Takes the tablet's place in the registry (making it when new), counted as held.
    struct Reserved {
        std::shared_ptr<OneDisplay> display;
        Hold hold;
        std::string tablet, secret;
    };
    std::expected<Reserved, DisplayRefusal> reserve(std::string_view tablet, std::string_view secret);

    ScreensMode screens_;
    std::shared_ptr<Registry> registry_;
    StoppableThread sweeper_;  // last: stops before the registry goes
};

}  // namespace vantrel
