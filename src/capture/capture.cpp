#include "capture/capture.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "capture/fnv1a.hpp"
#include "capture/jpeg_encoder.hpp"
#include "capture/pointer_state.hpp"
#include "capture/rate_adaptation.hpp"
#include "virtual_display/monitor_geometry.hpp"

namespace vantrel::capture {
namespace {

using Clock = std::chrono::steady_clock;

// How often an unwatched loop looks for receivers and for the running flag.
constexpr auto idle_wait = std::chrono::milliseconds(250);

// The bytes of the picture's rows, padding included, or nothing when the view
// promises more than it holds: such a picture counts as a failed capture.
std::optional<std::span<const std::uint8_t>> picture_bytes(const platform::ImageView& image) {
    if (image.bytes_per_row < std::size_t(image.width) * 4) return std::nullopt;
    std::size_t total = 0;
    if (__builtin_mul_overflow(image.bytes_per_row, std::size_t(image.height), &total)) return std::nullopt;
    if (image.bytes.size() < total) return std::nullopt;
    return image.bytes.first(total);
}

// What one capture thread remembers between iterations.
class CaptureLoop {
public:
    CaptureLoop(std::unique_ptr<platform::DisplayCapturer> capturer, double scale, FrameSender tx)
        : capturer_(std::move(capturer)), geometry_{{}, scale}, tx_(std::move(tx)) {}

    // Captures once and publishes what changed at quality q.
    void capture_and_publish(std::uint32_t q) {
        if (!capturer_) return;
        // A viewer that joined since the last picture has none yet: send the
        // current one even if it has not changed, or it would show nothing.
        const std::uint64_t subscriptions = tx_.subscription_count();
        const bool new_viewer = subscriptions != pictured_subscriptions_;
        const auto image = capturer_->capture();
        if (!image) return;
        const auto pixels = picture_bytes(*image);
        if (!pixels) return;

        const PointerState pointer = pointer_on_picture(*image);
        const std::uint64_t hash = fnv1a64(*pixels);
        const bool changed = !previous_hash_ || *previous_hash_ != hash || new_viewer;
        const bool pointer_same = previous_pointer_ && *previous_pointer_ == pointer;
        previous_pointer_ = pointer;
        if (!changed && pointer_same) return;

        Frame frame;
        frame.x = pointer.x;
        frame.y = pointer.y;
        frame.w = image->width;
        frame.h = image->height;
        frame.visible = pointer.visible;
        if (changed) {
            // A picture that cannot be encoded goes out without JPEG and is not
            // retried until its bytes change again.
            if (auto jpeg = encoder_.encode(*image, int(q))) frame.jpeg = std::move(*jpeg);
            previous_hash_ = hash;
            pictured_subscriptions_ = subscriptions;
        }
        tx_.send(std::move(frame));
    }

    bool watched() const { return tx_.receiver_count() > 0; }

private:
    // The pointer in the picture's pixels; on the monitor when it lies on the picture.
    PointerState pointer_on_picture(const platform::ImageView& image) {
        auto at = capturer_->pointer();
        if (!at) return {};
        return pointer_state(geometry_.to_pixels(*at), platform::Rect{0, 0, double(image.width), double(image.height)});
    }

    std::unique_ptr<platform::DisplayCapturer> capturer_;
    MonitorGeometry geometry_;
    FrameSender tx_;
    JpegEncoder encoder_;
    std::optional<std::uint64_t> previous_hash_;
    std::uint64_t pictured_subscriptions_ = 0;  // subscriptions seen when the last picture went out
    std::optional<PointerState> previous_pointer_;
};

// Sleeps for d unless a stop is requested first; false when it was.
bool sleep_unless_stopped(std::stop_token stop, Clock::duration d) {
    std::mutex m;
    std::condition_variable_any woken;
    std::unique_lock lock(m);
    return !woken.wait_for(lock, stop, d, [] { return false; });
}

}  // namespace

void start(std::unique_ptr<platform::DisplayCapturer> capturer, double scale, std::uint32_t fps,
           std::uint8_t quality, std::stop_token stop, FrameSender tx) {
    RateState rate = make_rate_state(fps, quality);
    if (stop.stop_requested()) return;

    CaptureLoop loop(std::move(capturer), scale, std::move(tx));
    do {
        const auto t0 = Clock::now();
        if (!loop.watched()) {
            // Nobody watches: capture nothing and leave every state as it is.
            sleep_unless_stopped(stop, idle_wait);
            continue;
        }
        loop.capture_and_publish(rate.q);
        const auto elapsed = std::max(Clock::now() - t0, Clock::duration::zero());
        adapt(rate, elapsed);
        if (elapsed < rate.interval) sleep_unless_stopped(stop, rate.interval - elapsed);
    } while (!stop.stop_requested());
}

}  // namespace vantrel::capture
