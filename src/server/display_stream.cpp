#include "server/display_stream.hpp"

#include <algorithm>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "capture/capture.hpp"

namespace vantrel {

DisplayView DisplayStream::view_of(Live& live) {
    return DisplayView{live.display.display_id(), live.display.geometry(), live.input, live.tx, live.tx.subscribe(), live.demand};
}

std::optional<DisplayView> DisplayStream::join() {
    std::lock_guard lock(mutex_);
    if (!live_) return std::nullopt;
    return view_of(*live_);
}

std::expected<DisplayStream::Greeted, DisplayRefusal> DisplayStream::greet(std::uint32_t vw, std::uint32_t vh) {
    // Of greetings at the same moment exactly one makes the display, the
    // others join it; joining and closing meanwhile take only the short lock.
    std::lock_guard making(create_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_) return std::unexpected(DisplayRefusal{"the session has ended", true});
        if (live_) return Greeted{view_of(*live_), false};
    }
    if (!monitors_) return std::unexpected(DisplayRefusal{"no virtual monitors on this system", false});

    const auto width = std::clamp(vw, min_display_side, max_display_side);
    const auto height = std::clamp(vh, min_display_side, max_display_side);
    auto display = VirtualDisplay::create(*monitors_, width, height);
    if (!display) return std::unexpected(DisplayRefusal{display.error(), false});

    // The channel's first receiving end goes at once: a capture loop that saw
    // it would publish its first picture to nobody.
    FrameSender tx = make_broadcast<Frame>(frame_channel_capacity).first;
    auto demand = std::make_shared<StreamDemand>();
    auto input = display->monitor().input();
    StoppableThread capture;
    try {
        capture = StoppableThread([capturer = display->monitor().open_capturer(), scale = display->geometry().scale,
                                   fps = fps_, quality = quality_, sender = tx, demand](StopToken stop) mutable {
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

boost::asio::awaitable<std::expected<DisplayStream::Greeted, DisplayRefusal>> DisplayStream::greet_async(
    std::uint32_t vw, std::uint32_t vh) {
    // Wrapped in an optional: Boost's co_spawn wants a result it can default-construct.
    using Result = std::optional<std::expected<Greeted, DisplayRefusal>>;
    auto result = co_await boost::asio::co_spawn(
        maker_.get_executor(), [this, vw, vh]() -> boost::asio::awaitable<Result> { co_return greet(vw, vh); },
        boost::asio::use_awaitable);
    co_return std::move(*result);
}

void DisplayStream::close() {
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
    if (!live) return;
    // The capture thread first: it films the monitor, which goes next; the
    // channel closes for the viewers once their own sending ends are gone too.
    live->capture.request_stop();
    if (live->capture.joinable()) live->capture.join();
    live.reset();
}

bool DisplayStream::has_display() const {
    std::lock_guard lock(mutex_);
    return live_.has_value();
}

}  // namespace vantrel
