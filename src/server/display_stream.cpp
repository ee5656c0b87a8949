#include "server/display_stream.hpp"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "capture/capture.hpp"
#include "platform/os.hpp"

namespace vantrel {

DisplayView OneDisplay::view_of(Live& live) {
    return DisplayView{live.display.display_id(), live.display.geometry(), live.input, live.tx, live.tx.subscribe(), live.demand};
}

std::optional<DisplayView> OneDisplay::join() {
    std::lock_guard lock(mutex_);
    if (!live_ || live_->demand->ended) return std::nullopt;
    return view_of(*live_);
}

namespace {

// A monitor drawn at twice the size is made of whole points: an odd side
// would leave half a point that no desktop draws.
std::uint32_t whole_points(std::uint32_t side, std::uint32_t scale) {
    return scale > 1 ? side - side % scale : side;
}

}  // namespace

std::expected<OneDisplay::Greeted, DisplayRefusal> OneDisplay::greet(std::uint32_t vw, std::uint32_t vh) {
    // Of greetings at the same moment exactly one makes the display, the
    // others join it; joining and closing meanwhile take only the short lock.
    std::lock_guard making(create_mutex_);
    std::optional<Live> ended;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::unexpected(DisplayRefusal{"the session has ended", true});
        if (live_ && !live_->demand->ended) return Greeted{view_of(*live_), false};
        // The desktop ended it (its capture thread has returned): a new one takes its place.
        if (live_) ended.swap(live_);
    }
    if (ended) {
        settings_.paused->store(true);
        ended.reset();
    }
    if (!monitors_) return std::unexpected(DisplayRefusal{"no virtual monitors on this system", false});

    const auto scale = settings_.scale > 1 ? settings_.scale : 1;
    const auto width = whole_points(std::clamp(vw, min_display_side, max_display_side), scale);
    const auto height = whole_points(std::clamp(vh, min_display_side, max_display_side), scale);
    auto display = VirtualDisplay::create(*monitors_, width, height, scale);
    // While the desktop allows no screen after ending one (its screen is
    // locked), the tablet waits and tries again; the window sees why.
    if (!display) return std::unexpected(DisplayRefusal{display.error(), false, settings_.paused->load()});
    settings_.paused->store(false);
    if (scale > 1 && display->monitor().drawn_scale() < scale && settings_.on_note)
        settings_.on_note("this desktop cannot draw a monitor at " + std::to_string(scale) +
                          " pixels a point: the tablet's screen is made as with \"Retina\", sharp but small");

    // The channel's first receiving end goes at once: a capture loop that saw
    // it would publish its first picture to nobody.
    FrameSender tx = make_broadcast<Frame>(frame_channel_capacity).first;
    auto demand = std::make_shared<StreamDemand>();
    auto input = display->monitor().input();
    StoppableThread capture;
    try {
        capture = StoppableThread([capturer = display->monitor().open_capturer(), scale = display->geometry().scale,
                                   fps = settings_.fps, quality = settings_.quality, sender = tx, demand](StopToken stop) mutable {
            capture::start(std::move(capturer), scale, fps, quality, std::move(stop), std::move(sender),
                           std::move(demand));
        });
    } catch (const std::system_error& e) {
        return std::unexpected(DisplayRefusal{std::string("could not start the capture thread: ") + e.what(), false});
    }
    // Removed on return, outside the short lock, when the session ended while it was made.
    std::optional<Live> made;
    made.emplace(Live{std::move(tx), std::move(demand), std::move(input), std::move(*display), std::move(capture)});
    std::lock_guard lock(mutex_);
    if (closed_) return std::unexpected(DisplayRefusal{"the session has ended", true});
    live_ = std::move(made);
    return Greeted{view_of(*live_), true};
}

boost::asio::awaitable<std::expected<OneDisplay::Greeted, DisplayRefusal>> OneDisplay::greet_async(
    std::uint32_t vw, std::uint32_t vh) {
    // Wrapped in an optional: an awaited result must be default-constructible.
    using Result = std::optional<std::expected<Greeted, DisplayRefusal>>;
    auto result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Result)>(
        [this, vw, vh](auto handler) {
            // The answer goes back on the greeting's own executor (the
            // server's), handed over by the maker's thread: close() waits for
            // every hand-over, so none reaches a server already gone.
            std::lock_guard lock(maker_mutex_);
            if (maker_closed_) {
                auto ex = boost::asio::get_associated_executor(handler);
                boost::asio::post(ex, [handler = std::move(handler)]() mutable {
                    std::move(handler)(Result(std::unexpected(DisplayRefusal{"the session has ended", true})));
                });
                return;
            }
            boost::asio::post(maker_, [this, vw, vh, handler = std::move(handler)]() mutable {
                Result answer(greet(vw, vh));
                auto ex = boost::asio::get_associated_executor(handler);
                boost::asio::post(ex, [handler = std::move(handler), answer = std::move(answer)]() mutable {
                    std::move(handler)(std::move(answer));
                });
            });
        },
        boost::asio::use_awaitable);
    co_return std::move(*result);
}

void OneDisplay::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    // A display being made now is removed by its maker, which sees the close.
    std::optional<Live> live;
    {
        std::lock_guard making(create_mutex_);
        std::lock_guard lock(mutex_);
        live.swap(live_);
    }
    // Greetings still queued are refused; once the maker has handed back
    // every answer, nothing of this display reaches the server any more,
    // which may then go away while a greeting's coroutine still holds it.
    {
        std::lock_guard lock(maker_mutex_);
        maker_closed_ = true;
    }
    {
        std::lock_guard joining(maker_join_mutex_);
        maker_.join();
    }
    if (!live) return;
    // The capture thread first: it films the monitor, which goes next; the
    // channel closes for the viewers once their own sending ends are gone too.
    live->capture.request_stop();
    if (live->capture.joinable()) live->capture.join();
    live.reset();
}

bool OneDisplay::has_display() const {
    std::lock_guard lock(mutex_);
    return live_.has_value();
}

std::optional<std::pair<std::uint32_t, platform::PixelSize>> OneDisplay::describe() const {
    std::lock_guard lock(mutex_);
    if (!live_) return std::nullopt;
    return std::pair{live_->display.display_id(), live_->display.geometry().size};
}

ScreensMode screens_mode(std::string_view text) {
    return text == "each" ? ScreensMode::each : ScreensMode::share;
}

struct DisplayStream::Registry {
    struct Entry {
        std::shared_ptr<OneDisplay> display;
        std::uint32_t holds = 0;
        bool anonymous = false;  // a page that did not say which tablet it is: its screen goes with it
        std::string secret;      // shown again by the tablet's pages to join its screen
        std::optional<std::chrono::steady_clock::time_point> idle_since;
        std::uint64_t order = 0;
    };

    Registry(std::shared_ptr<platform::VirtualMonitors> m, std::uint32_t f, std::uint8_t q, Options options)
        : monitors(std::move(m)),
          settings{.fps = f, .quality = q, .scale = options.scale, .on_note = std::move(options.on_note)},
          screens(options.screens),
          clock(std::move(options.clock)),
          on_screens(std::move(options.on_screens)) {
        if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
    }

    std::vector<ScreenInfo> screens_now() const {
        std::vector<std::pair<std::uint64_t, ScreenInfo>> found;
        {
            std::lock_guard lock(mutex);
            for (const auto& [key, e] : tablets)
                if (auto made = e.display->describe())
                    found.push_back({e.order, ScreenInfo{made->first, made->second, e.holds}});
        }
        std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<ScreenInfo> list;
        for (auto& [order, info] : found) list.push_back(info);
        return list;
    }

    void changed() const {
        if (screens == ScreensMode::each && on_screens) on_screens(screens_now());
    }

    // Screens whose tablet did not come back in time, out of the registry.
    std::vector<std::shared_ptr<OneDisplay>> take_expired() {
        std::vector<std::shared_ptr<OneDisplay>> gone;
        const auto now = clock();
        for (auto it = tablets.begin(); it != tablets.end();) {
            const auto& e = it->second;
            if (e.holds == 0 && e.idle_since && now - *e.idle_since >= tablet_return_time) {
                ++removing;
                gone.push_back(std::move(it->second.display));
                it = tablets.erase(it);
            } else {
                ++it;
            }
        }
        return gone;
    }

    // Removing a monitor waits on the desktop: never on the caller's thread,
    // which may be one of the server's.
    // Counted ones were counted in `removing` when they left the map, under the lock.
    void remove_later(std::vector<std::shared_ptr<OneDisplay>> gone, bool counted = true) {
        for (auto& display : gone)
            boost::asio::post(remover, [this, counted, display = std::move(display)] {
                display->close();
                if (!counted) return;
                std::lock_guard lock(mutex);
                --removing;
            });
    }

    // Screens that exist on the desktop now: a screen being removed still
    // takes its place until the desktop has let it go.
    std::size_t screens_counted() const { return tablets.size() + removing; }

    void release(const std::string& key) {
        std::shared_ptr<OneDisplay> gone;
        bool counted = false;
        {
            std::lock_guard lock(mutex);
            auto it = tablets.find(key);
            if (it == tablets.end() || it->second.holds == 0) return;
            if (--it->second.holds > 0 || screens == ScreensMode::share) {
                // still shown elsewhere, or shared until the session ends
            } else if (it->second.anonymous || !it->second.display->has_display()) {
                // A display never made holds no monitor to count.
                counted = it->second.display->has_display();
                if (counted) ++removing;
                gone = std::move(it->second.display);
                tablets.erase(it);
            } else {
                it->second.idle_since = clock();
            }
        }
        if (gone) remove_later({std::move(gone)}, counted);
        changed();
    }

    void sweep() {
        std::vector<std::shared_ptr<OneDisplay>> gone;
        {
            std::lock_guard lock(mutex);
            gone = take_expired();
        }
        if (gone.empty()) return;
        remove_later(std::move(gone));
        changed();
    }

    const std::shared_ptr<platform::VirtualMonitors> monitors;
    const DisplaySettings settings;
    const ScreensMode screens;
    Clock clock;
    const std::function<void(const std::vector<ScreenInfo>&)> on_screens;
    mutable std::mutex mutex;  // short sections only: no desktop work under it
    std::map<std::string, Entry> tablets;  // shared: the one key ""
    std::size_t removing = 0;  // out of the map, their removal not yet returned
    bool closed = false;
    std::uint64_t next = 0;
    boost::asio::thread_pool remover{1};  // last: joined before the registry goes
};

DisplayStream::Hold& DisplayStream::Hold::operator=(Hold&& o) noexcept {
    if (this != &o) {
        reset();
        registry_ = std::move(o.registry_);
        key_ = std::move(o.key_);
        o.registry_.reset();
    }
    return *this;
}

void DisplayStream::Hold::reset() {
    if (registry_) registry_->release(key_);
    registry_.reset();
}

DisplayStream::DisplayStream(std::shared_ptr<platform::VirtualMonitors> monitors, std::uint32_t fps,
                             std::uint8_t quality, Options options)
    : screens_(options.screens),
      registry_(std::make_shared<Registry>(std::move(monitors), fps, quality, std::move(options))) {
    if (screens_ == ScreensMode::each)
        sweeper_ = StoppableThread([registry = registry_](StopToken stop) {
            while (stop.wait_for(std::chrono::seconds(1))) registry->sweep();
        });
}

DisplayStream::~DisplayStream() { close(); }

std::optional<DisplayView> DisplayStream::join() {
    if (screens_ != ScreensMode::share) return std::nullopt;
    std::shared_ptr<OneDisplay> display;
    {
        std::lock_guard lock(registry_->mutex);
        auto it = registry_->tablets.find("");
        if (it == registry_->tablets.end()) return std::nullopt;
        display = it->second.display;
    }
    return display->join();
}

namespace {

// Letters and digits from the system's generator: an id or a secret a page
// keeps and shows back.
std::string random_name(std::size_t length) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::vector<std::byte> bytes(length);
    platform::fill_random(bytes);
    std::string out(length, ' ');
    for (std::size_t i = 0; i < length; ++i) out[i] = alphabet[std::to_integer<unsigned>(bytes[i]) % alphabet.size()];
    return out;
}

// Takes as long whatever the first difference: the secret is not found out
// a character at a time.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::expected<DisplayStream::Reserved, DisplayRefusal> DisplayStream::reserve(std::string_view tablet,
                                                                             std::string_view secret) {
    auto& r = *registry_;
    std::vector<std::shared_ptr<OneDisplay>> expired;
    std::expected<Reserved, DisplayRefusal> result = std::unexpected(DisplayRefusal{"the session has ended", true});
    {
        std::lock_guard lock(r.mutex);
        if (r.closed) return result;
        const bool anonymous = screens_ == ScreensMode::each && tablet.empty();
        // Ids are letters, digits, '-' and '_': an anonymous key can never be one.
        std::string key = screens_ == ScreensMode::share ? std::string()
                          : anonymous                    ? "#" + std::to_string(r.next)
                                                         : std::string(tablet);
        auto it = r.tablets.find(key);
        const bool own = screens_ == ScreensMode::each && !anonymous;
        if (own && it != r.tablets.end() && !same_secret(it->second.secret, secret)) {
            // Another page that knows the id but not the secret: a tablet of
            // its own, not a second, unseen driver of this one's screen.
            do key = random_name(32);
            while (r.tablets.contains(key));
            it = r.tablets.end();
        }
        if (it == r.tablets.end()) {
            if (screens_ == ScreensMode::each && r.screens_counted() >= max_tablet_screens) {
                expired = r.take_expired();
                if (r.screens_counted() >= max_tablet_screens)
                    result = std::unexpected(DisplayRefusal{std::string(too_many_tablets_text)});
            }
            if (r.screens_counted() < max_tablet_screens || screens_ == ScreensMode::share) {
                Registry::Entry entry{std::make_shared<OneDisplay>(r.monitors, r.settings), 0, anonymous,
                                      own ? random_name(32) : std::string(), std::nullopt, r.next++};
                it = r.tablets.emplace(key, std::move(entry)).first;
            }
        }
        if (it != r.tablets.end()) {
            ++it->second.holds;
            it->second.idle_since.reset();
            result = Reserved{it->second.display, Hold(registry_, key), own ? key : std::string(),
                              own ? it->second.secret : std::string()};
        }
    }
    r.remove_later(std::move(expired));
    return result;
}

std::expected<DisplayStream::Greeted, DisplayRefusal> DisplayStream::greet(std::uint32_t vw, std::uint32_t vh,
                                                                           std::string_view tablet,
                                                                           std::string_view secret) {
    auto reserved = reserve(tablet, secret);
    if (!reserved) return std::unexpected(std::move(reserved.error()));
    auto greeted = reserved->display->greet(vw, vh);
    if (!greeted) return std::unexpected(std::move(greeted.error()));
    registry_->changed();
    return Greeted{std::move(greeted->view), greeted->created, std::move(reserved->hold), std::move(reserved->tablet),
                   std::move(reserved->secret)};
}

boost::asio::awaitable<std::expected<DisplayStream::Greeted, DisplayRefusal>> DisplayStream::greet_async(
    std::uint32_t vw, std::uint32_t vh, std::string tablet, std::string secret) {
    auto reserved = reserve(tablet, secret);
    if (!reserved) co_return std::unexpected(std::move(reserved.error()));
    auto display = std::move(reserved->display);
    auto hold = std::move(reserved->hold);
    auto greeted = co_await display->greet_async(vw, vh);
    if (!greeted) co_return std::unexpected(std::move(greeted.error()));
    registry_->changed();
    co_return Greeted{std::move(greeted->view), greeted->created, std::move(hold), std::move(reserved->tablet),
                      std::move(reserved->secret)};
}

void DisplayStream::sweep() { registry_->sweep(); }

std::vector<ScreenInfo> DisplayStream::screens_now() const { return registry_->screens_now(); }

void DisplayStream::close() {
    sweeper_.request_stop();
    if (sweeper_.joinable()) sweeper_.join();
    std::vector<std::shared_ptr<OneDisplay>> all;
    {
        std::lock_guard lock(registry_->mutex);
        registry_->closed = true;
        for (auto& [key, e] : registry_->tablets) all.push_back(std::move(e.display));
        registry_->tablets.clear();
    }
    for (auto& display : all) display->close();
    // Screens given up just before are removed by now too.
    registry_->remover.join();
}

bool DisplayStream::has_display() const {
    std::lock_guard lock(registry_->mutex);
    for (const auto& [key, e] : registry_->tablets)
        if (e.display->has_display()) return true;
    return false;
}

}  // namespace vantrel
