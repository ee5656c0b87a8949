// Recording fake of the screen contract, and the fake desktop behind the fake
// monitors: pictures and places of displays set by the test (or by the fake
// monitors), a global pointer, every capture counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen.hpp"

namespace vantrel::fakes {

struct FakeImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes_per_row = 0;
    std::vector<std::uint8_t> bytes;

    // A width x height BGRX picture filled with one colour, rows padded by pad bytes.
    static FakeImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                           std::size_t pad = 0) {
        FakeImage img{w, h, std::size_t(w) * 4 + pad, {}};
        img.bytes.assign(img.bytes_per_row * h, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                auto* p = &img.bytes[y * img.bytes_per_row + x * 4];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 0xff;
            }
        return img;
    }
};

class FakeScreen : public platform::Screen {
public:
    // What the test controls.
    std::atomic<bool> allowed{true};
    std::atomic<bool> input_allowed{true};
    std::atomic<int> input_checks{0};
    std::atomic<bool> allowed_after_request{true};
    std::atomic<int> preflight_calls{0};
    std::atomic<int> request_calls{0};
    std::atomic<int> capture_calls{0};
    std::atomic<std::uint32_t> told_frame_rate{0};  // the most pictures a second a capturer was told of
    std::atomic<int> captures_when_told{-1};        // how many captures came before that
    std::string refusal = "screen capture is not allowed here";  // the reason a refused check gives

    void set_image(std::uint32_t display_id, std::optional<FakeImage> image) {
        std::lock_guard lock(mutex_);
        images_[display_id] = std::move(image);
    }
    void set_bounds(std::uint32_t display_id, std::optional<platform::Rect> bounds) {
        std::lock_guard lock(mutex_);
        bounds_[display_id] = bounds;
    }
    void set_pointer(std::optional<platform::Point> p) {
        std::lock_guard lock(mutex_);
        pointer_ = p;
    }
    // From now on capturers report damage: only the areas added here (as a
    // damage-tracking desktop would); before, they cannot tell.
    void report_damage() {
        std::lock_guard lock(mutex_);
        reports_damage_ = true;
    }
    // Drawn on: every capturer open now learns of it on its next damage call.
    void add_damage(platform::PixelRect area) {
        std::lock_guard lock(mutex_);
        damage_.push_back(area);
    }
    // The desktop ends the display itself (its screen locks): its capturers
    // capture nothing from now on and say it ended.
    void end_display(std::uint32_t display_id) {
        std::lock_guard lock(mutex_);
        ended_.push_back(display_id);
    }
    void set_pointer_shape(std::shared_ptr<const platform::PointerShape> shape) {
        std::lock_guard lock(mutex_);
        shape_ = std::move(shape);
    }

    std::expected<void, std::string> check_capture_access() override {
        ++preflight_calls;
        if (!allowed.load()) return std::unexpected(refusal);
        return {};
    }
    std::expected<void, std::string> check_input_access() override {
        ++input_checks;
        if (!input_allowed.load()) return std::unexpected(std::string("input refused by the test"));
        return {};
    }
    std::expected<void, std::string> request_capture_access() override {
        ++request_calls;
        if (allowed_after_request.load()) allowed = true;
        if (!allowed.load()) return std::unexpected(refusal);
        return {};
    }

    bool has_image(std::uint32_t display_id) const {
        std::lock_guard lock(mutex_);
        auto it = images_.find(display_id);
        return it != images_.end() && it->second;
    }
    // The display's place on the fake desktop, global points.
    std::optional<platform::Rect> display_bounds(std::uint32_t display_id) const {
        std::lock_guard lock(mutex_);
        auto it = bounds_.find(display_id);
        if (it == bounds_.end()) return std::nullopt;
        return it->second;
    }
    // A capturer of one display: its picture, and the global pointer made
    // relative to the display's place (nothing once the display has no place).
    std::unique_ptr<platform::DisplayCapturer> open_capturer(std::uint32_t display_id) {
        return std::make_unique<Capturer>(*this, display_id);
    }

private:
    class Capturer : public platform::DisplayCapturer {
    public:
        Capturer(FakeScreen& s, std::uint32_t id) : screen_(s), id_(id) {
            std::lock_guard lock(screen_.mutex_);
            damage_read_ = screen_.damage_.size();
        }
        std::optional<platform::ImageView> capture() override {
            ++screen_.capture_calls;
            std::lock_guard lock(screen_.mutex_);
            if (screen_.is_ended(id_)) return std::nullopt;
            auto it = screen_.images_.find(id_);
            if (it == screen_.images_.end() || !it->second) return std::nullopt;
            held_ = *it->second;  // the view must outlive later set_image calls
            return platform::ImageView{held_.width, held_.height, held_.bytes_per_row, held_.bytes};
        }
        std::optional<platform::Point> pointer() override {
            auto bounds = screen_.display_bounds(id_);
            std::lock_guard lock(screen_.mutex_);
            if (!bounds || !screen_.pointer_) return std::nullopt;
            return platform::Point{screen_.pointer_->x - bounds->x, screen_.pointer_->y - bounds->y};
        }
        std::optional<std::vector<platform::PixelRect>> damage() override {
            std::lock_guard lock(screen_.mutex_);
            if (!screen_.reports_damage_) return std::nullopt;
            std::vector<platform::PixelRect> areas(screen_.damage_.begin() + std::ptrdiff_t(damage_read_),
                                                   screen_.damage_.end());
            damage_read_ = screen_.damage_.size();
            return areas;
        }
        std::shared_ptr<const platform::PointerShape> pointer_shape() override {
            std::lock_guard lock(screen_.mutex_);
            return screen_.shape_;
        }
        bool ended() override {
            std::lock_guard lock(screen_.mutex_);
            return screen_.is_ended(id_);
        }
        void set_frame_rate(std::uint32_t frames_per_second) override {
            screen_.captures_when_told = screen_.capture_calls.load();
            screen_.told_frame_rate = frames_per_second;
        }

    private:
        FakeScreen& screen_;
        std::uint32_t id_;
        FakeImage held_;
        std::size_t damage_read_ = 0;  // how much of the screen's damage this capturer has told
    };

    bool is_ended(std::uint32_t id) const { return std::find(ended_.begin(), ended_.end(), id) != ended_.end(); }

    mutable std::mutex mutex_;
    std::vector<std::uint32_t> ended_;
    std::map<std::uint32_t, std::optional<FakeImage>> images_;
    std::map<std::uint32_t, std::optional<platform::Rect>> bounds_;
    std::optional<platform::Point> pointer_;
    bool reports_damage_ = false;
    std::vector<platform::PixelRect> damage_;  // all of it: each capturer reads on from where it was
    std::shared_ptr<const platform::PointerShape> shape_;
};

}  // namespace vantrel::fakes
