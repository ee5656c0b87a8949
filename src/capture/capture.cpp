#include "capture/capture.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>
#include <utility>

#include "capture/encoder.hpp"
#include "capture/moves.hpp"
#include "capture/pointer_state.hpp"
#include "capture/rate_adaptation.hpp"
#include "capture/refinement.hpp"
#include "capture/tiles.hpp"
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

// More changed rectangles than this, or more than this share of the
// picture's pixels, and a whole picture is cheaper to send and to draw.
constexpr std::size_t max_regions = 32;
constexpr std::uint64_t whole_picture_share_percent = 50;

// What one capture thread remembers between iterations.
class CaptureLoop {
public:
    CaptureLoop(std::unique_ptr<platform::DisplayCapturer> capturer, double scale, FrameSender tx,
                std::shared_ptr<StreamDemand> demand)
        : capturer_(std::move(capturer)), geometry_{{}, scale}, tx_(std::move(tx)), demand_(std::move(demand)) {}

    // Captures once (or not at all when the capturer knows nothing was drawn
    // and nothing lossy waits to be made exact) and publishes what changed at quality q.
    void capture_and_publish(std::uint32_t q) {
        if (!capturer_) return;
        // A viewer that joined since the last picture has none yet: send the
        // current one even if it has not changed, or it would show nothing.
        const std::uint64_t subscriptions = tx_.subscription_count();
        const bool whole_wanted = subscriptions != pictured_subscriptions_ || !size_ ||
                                  (demand_ && demand_->whole_picture_wanted.exchange(false));
        const auto now = Clock::now();
        const CodecSet codecs = region_codecs();
        // Only viewers that take PNG can be made exact; for others nothing is due.
        const std::vector<std::uint8_t> due = (codecs & codec_bit(Codec::png)) ? refinement_.due(now)
                                                                                : std::vector<std::uint8_t>{};
        const auto damage = capturer_->damage();
        const auto shape = capturer_->pointer_shape();
        if (damage && damage->empty() && !whole_wanted && due.empty()) {
            // Nothing was drawn: only the pointer may have moved.
            publish_pointer(pointer_on_picture(size_->first, size_->second), shape);
            return;
        }

        const auto image = capturer_->capture();
        if (!image) return;
        const auto pixels = picture_bytes(*image);
        if (!pixels) return;
        const platform::ImageView view{image->width, image->height, image->bytes_per_row, *pixels};
        if (size_ != std::pair{image->width, image->height}) refinement_.forget();
        size_ = {image->width, image->height};

        const PointerState pointer = pointer_on_picture(image->width, image->height);
        if (whole_wanted) tiles_.forget();
        std::optional<std::span<const platform::PixelRect>> areas;
        if (damage) areas = std::span<const platform::PixelRect>(*damage);
        const bool changed = tiles_.update(view, areas) || whole_wanted;
        // Lossy tiles that stood still and did not change now go out again, exact.
        std::vector<platform::PixelRect> refine;
        if (!due.empty() && !whole_wanted) {
            std::vector<std::uint8_t> still = due;
            const auto& moved = tiles_.changed_tiles();
            for (std::size_t i = 0; i < still.size() && i < moved.size(); ++i) still[i] &= std::uint8_t(!moved[i]);
            refine = tiles_.rects_of(still);
        }
        if (!changed && refine.empty()) {
            publish_pointer(pointer, shape);
            return;
        }
        previous_pointer_ = pointer;
        previous_shape_ = shape;

        Frame frame = frame_of(pointer, image->width, image->height, shape);
        // Areas for the viewers that compose, unless a whole picture is due
        // anyway or most of the picture changed.
        const std::uint64_t all_pixels = std::uint64_t(image->width) * image->height;
        std::vector<platform::PixelRect> rects;
        const bool moves_wanted = moves_allowed();
        if (changed && !whole_wanted && demand_ && demand_->region_viewers.load() > 0) {
            rects = tiles_.changed_rects();
            if (moves_wanted && !rects.empty()) {
                // Content that moved is copied by the viewers; only what is new is encoded.
                if (!moves_.worth_looking()) {
                    moves_.skipped();
                } else if (auto found = moves_.plan(view, tiles_)) {
                    moves_.looked(true);
                    // What was lossy where the copy takes from stays lossy where it lands.
                    refinement_.moved(tiles_, found->copy, now);
                    frame.moves = std::make_shared<const std::vector<AreaCopy>>(std::vector<AreaCopy>{found->copy});
                    rects = tiles_.rects_of(found->tiles);
                    // A tile the copy left wrong goes out with it; refining it too would send it twice.
                    if (!refine.empty()) {
                        std::vector<std::uint8_t> still = due;
                        const auto& changed = tiles_.changed_tiles();
                        for (std::size_t i = 0; i < still.size() && i < changed.size(); ++i)
                            still[i] &= std::uint8_t(!changed[i] && !found->tiles[i]);
                        refine = tiles_.rects_of(still);
                    }
                } else {
                    moves_.looked(false);
                }
            }
            // Viewers that take PNG get the whole picture as one area, in the
            // format its colours call for: a screen of text is a third of its JPEG.
            std::uint64_t changed_pixels = 0;
            for (const auto& r : rects) changed_pixels += std::uint64_t(r.width) * r.height;
            if (rects.size() > max_regions || changed_pixels * 100 > all_pixels * whole_picture_share_percent) {
                rects.clear();
                frame.moves.reset();
                if (codecs & codec_bit(Codec::png)) rects.push_back({0, 0, image->width, image->height});
            }
        }
        // A copy that explains the whole change goes out alone, without pictures.
        const bool whole =
            changed && ((rects.empty() && !frame.moves) || !demand_ || demand_->whole_picture_viewers.load() > 0);
        // A picture that cannot be encoded goes out without one and is not
        // retried until its bytes change again. Whole pictures are JPEG: every
        // viewer, also one that announced nothing, decodes them.
        if (whole) {
            if (auto picture = encoders_.encode(view, jpeg_only, int(q))) {
                frame.jpeg = std::move(picture->payload);
                if (rects.empty() && !frame.moves) refinement_.sent(tiles_, {0, 0, image->width, image->height}, true, now);
            }
        }
        if (!rects.empty() || frame.moves || (!whole && !refine.empty())) {
            auto regions = std::make_shared<std::vector<Region>>();
            regions->reserve(rects.size() + refine.size());
            bool failed = false;
            for (const auto& r : rects) {
                auto picture = encoders_.encode(crop(view, r), codecs, int(q));
                if (!picture) {
                    failed = true;
                    break;
                }
                regions->push_back(Region{r, std::move(picture->payload), picture->codec});
            }
            for (std::size_t i = 0; !failed && i < refine.size(); ++i) {
                // Failing to refine costs nothing but exactness: the area stays as the viewers have it.
                if (auto picture = encoders_.encode_as(Codec::png, crop(view, refine[i]), int(q)))
                    regions->push_back(Region{refine[i], std::move(picture->payload), Codec::png});
            }
            if (failed) {
                // The viewers get nothing of this change, copy included: the
                // next picture is compared with nothing they hold and goes out whole.
                regions.reset();
                frame.moves.reset();
                tiles_.forget();
            } else {
                for (const auto& region : *regions)
                    refinement_.sent(tiles_, region.rect, region.codec == Codec::jpeg, now);
            }
            frame.regions = std::move(regions);
        }
        pictured_subscriptions_ = subscriptions;
        if (moves_wanted && moves_.worth_remembering())
            moves_.remember(view);
        else
            moves_.forget();
        tx_.send(std::move(frame));
    }

    bool watched() const { return tx_.receiver_count() > 0; }

    // The desktop ended the monitor: nothing more will come of it.
    bool desktop_ended() const { return capturer_ && capturer_->ended(); }
    // Says so to the display's owner and to every viewer, as the channel's last frame.
    void publish_end() {
        if (demand_) demand_->ended = true;
        Frame end;
        end.ended = true;
        tx_.send(std::move(end));
    }

private:
    // Every viewer of areas copies moved content itself.
    bool moves_allowed() const {
        if (!demand_) return false;
        const std::uint32_t areas = demand_->region_viewers.load();
        return areas > 0 && demand_->move_viewers.load() >= areas;
    }

    // The formats every viewer of areas decodes.
    CodecSet region_codecs() const {
        if (!demand_) return jpeg_only;
        const std::uint32_t areas = demand_->region_viewers.load();
        const bool all_lossless = areas > 0 && demand_->lossless_viewers.load() >= areas;
        return all_lossless ? jpeg_only | codec_bit(Codec::png) : jpeg_only;
    }

    Frame frame_of(const PointerState& pointer, std::uint32_t w, std::uint32_t h,
                   std::shared_ptr<const platform::PointerShape> shape) const {
        Frame frame;
        frame.x = pointer.x;
        frame.y = pointer.y;
        frame.w = w;
        frame.h = h;
        frame.visible = pointer.visible;
        frame.pointer_shape = std::move(shape);
        return frame;
    }

    // A frame without picture when the pointer moved or changed its shape.
    void publish_pointer(const PointerState& pointer, std::shared_ptr<const platform::PointerShape> shape) {
        const bool pointer_same = previous_pointer_ && *previous_pointer_ == pointer;
        const bool shape_same = serial_of(shape) == serial_of(previous_shape_);
        previous_pointer_ = pointer;
        previous_shape_ = shape;
        if (pointer_same && shape_same) return;
        tx_.send(frame_of(pointer, size_->first, size_->second, std::move(shape)));
    }

    static std::optional<std::uint64_t> serial_of(const std::shared_ptr<const platform::PointerShape>& shape) {
        if (!shape) return std::nullopt;
        return shape->serial;
    }

    // The pointer in the picture's pixels; on the monitor when it lies on the picture.
    PointerState pointer_on_picture(std::uint32_t width, std::uint32_t height) {
        auto at = capturer_->pointer();
        if (!at) return {};
        return pointer_state(geometry_.to_pixels(*at), platform::Rect{0, 0, double(width), double(height)});
    }

    std::unique_ptr<platform::DisplayCapturer> capturer_;
    MonitorGeometry geometry_;
    FrameSender tx_;
    std::shared_ptr<StreamDemand> demand_;
    Encoders encoders_;
    TileGrid tiles_;
    Refinement refinement_;
    MoveFinder moves_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_;  // of the last captured picture
    std::uint64_t pictured_subscriptions_ = 0;  // subscriptions seen when the last picture went out
    std::optional<PointerState> previous_pointer_;
    std::shared_ptr<const platform::PointerShape> previous_shape_;
};

}  // namespace

void start(std::unique_ptr<platform::DisplayCapturer> capturer, double scale, std::uint32_t fps,
           std::uint8_t quality, StopToken stop, FrameSender tx, std::shared_ptr<StreamDemand> demand) {
    RateState rate = make_rate_state(fps, quality);
    // The loop never takes more pictures a second than this, however it adapts.
    if (capturer) capturer->set_frame_rate(rate.f_max);
    if (stop.stop_requested()) return;

    CaptureLoop loop(std::move(capturer), scale, std::move(tx), std::move(demand));
    do {
        const auto t0 = Clock::now();
        if (loop.desktop_ended()) {
            loop.publish_end();
            return;
        }
        if (!loop.watched()) {
            // Nobody watches: capture nothing and leave every state as it is.
            stop.wait_for(idle_wait);
            continue;
        }
        loop.capture_and_publish(rate.q);
        const auto elapsed = std::max(Clock::now() - t0, Clock::duration::zero());
        adapt(rate, elapsed);
        if (elapsed < rate.interval) stop.wait_for(rate.interval - elapsed);
    } while (!stop.stop_requested());
}

}  // namespace vantrel::capture
