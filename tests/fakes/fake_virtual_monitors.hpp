// Recording fake of the virtual-monitor contract: every create is recorded,
// live monitors are counted, failures can be forced. With a fake screen, a
// new monitor takes its place on the fake desktop right of the ones before,
// so its capturer and the screen agree (its picture is the test's to set, or
// a black one of its size when asked for). Its input is recorded by the fake
// events, and per monitor. Once a monitor is gone, its input is dropped and
// its capturers capture nothing, as on a real desktop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fake_events.hpp"
#include "fake_screen.hpp"
#include "platform/virtual_monitor.hpp"

namespace vantrel::fakes {

class FakeVirtualMonitors : public platform::VirtualMonitors,
                            public std::enable_shared_from_this<FakeVirtualMonitors> {
public:
    struct Created {
        std::uint32_t width = 0, height = 0, display_id = 0;
        std::uint32_t scale_asked = 1;  // what create_scaled asked for; 1 from create
    };

    // The desktop's own screen, left of every virtual monitor.
    static constexpr double main_screen_width = 1280;

    explicit FakeVirtualMonitors(std::shared_ptr<FakeScreen> screen = nullptr,
                                 std::shared_ptr<FakeEvents> events = nullptr)
        : screen_(std::move(screen)), events_(events ? std::move(events) : std::make_shared<FakeEvents>()) {}

    // What the monitors' input posted, in order (points relative to each monitor).
    FakeEvents& events() const { return *events_; }

    // When set, the next creates fail with this text.
    void fail_with(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    // While held, creates wait (as a slow desktop would) until let go.
    void hold_creates(bool hold) {
        {
            std::lock_guard lock(mutex_);
            hold_ = hold;
        }
        released_.notify_all();
    }
    // While held, removals wait (as a slow desktop would) until let go.
    void hold_removals(bool hold) {
        {
            std::lock_guard lock(mutex_);
            hold_removals_ = hold;
        }
        released_.notify_all();
    }
    // How many removals are waiting now.
    int waiting_removals() const {
        std::lock_guard lock(mutex_);
        return waiting_removals_;
    }
    // How many creates are waiting now.
    int waiting_creates() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    // The pixels per point of monitors created from now on.
    void set_scale(double scale) {
        std::lock_guard lock(mutex_);
        scale_ = scale;
    }
    // Whether a scaled creation gets the scale it asks for (a desktop that
    // draws monitors scaled) or is made as create makes it.
    void draw_scaled(bool can) {
        std::lock_guard lock(mutex_);
        draws_scaled_ = can;
    }
    // From now on a new monitor shows a black picture of its size (as a
    // desktop shows its background) until the test sets another.
    void fill_new_monitors() {
        std::lock_guard lock(mutex_);
        fill_ = true;
    }
    std::vector<Created> created() const {
        std::lock_guard lock(mutex_);
        return created_;
    }
    int live() const {
        std::lock_guard lock(mutex_);
        return live_;
    }
    int create_calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // What the input of the monitor with that id posted while it existed, in order.
    std::vector<PostedEvent> posted_on(std::uint32_t display_id) const {
        std::lock_guard lock(mutex_);
        const auto it = states_.find(display_id);
        if (it == states_.end()) return {};
        std::lock_guard posted(it->second->mutex);
        return it->second->posted;
    }
    // What the monitors' input had posted when each monitor was removed, in
    // the order of removal: nothing posted after that is recorded.
    std::vector<std::vector<PostedEvent>> posted_at_removal() const {
        std::lock_guard lock(mutex_);
        return posted_at_removal_;
    }

    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) override {
        return make(width, height, 1);
    }
    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> create_scaled(
        std::uint32_t width, std::uint32_t height, std::uint32_t scale) override {
        return make(width, height, scale);
    }

private:
    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> make(std::uint32_t width,
                                                                              std::uint32_t height,
                                                                              std::uint32_t asked) {
        std::unique_lock lock(mutex_);
        ++calls_;
        ++waiting_;
        released_.wait(lock, [&] { return !hold_; });
        --waiting_;
        if (error_) return std::unexpected(*error_);
        const std::uint32_t id = next_id_++;
        created_.push_back({width, height, id, asked});
        ++live_;
        const double scale = asked > 1 && draws_scaled_ ? double(asked) : scale_;
        if (screen_) {
            screen_->set_bounds(id, platform::Rect{next_x_, 0, width / scale, height / scale});
            if (fill_ && !screen_->has_image(id)) screen_->set_image(id, FakeImage::solid(width, height, 0, 0, 0));
        }
        next_x_ += width / scale;
        return std::make_unique<Monitor>(*this, id, platform::PixelSize{width, height}, scale);
    }

    struct MonitorState {
        std::atomic<bool> alive{true};
        std::mutex mutex;
        std::vector<PostedEvent> posted;
    };

    // A monitor's input: recorded while the monitor exists, dropped after.
    class MonitorInput : public platform::Events {
    public:
        MonitorInput(std::shared_ptr<MonitorState> state, std::shared_ptr<FakeEvents> events)
            : state_(std::move(state)), events_(std::move(events)) {}
        void post_mouse(platform::MouseAction action, platform::Point at) override { add(MouseEvent{action, at}); }
        void post_scroll(std::int32_t dx, std::int32_t dy) override { add(ScrollEvent{dx, dy}); }
        void post_key(platform::NamedKey key, bool down) override { add(KeyEvent{key, down}); }
        void post_text(std::u16string_view text, StopToken = {}) override { add(TextEvent{std::u16string(text)}); }

    private:
        void add(const PostedEvent& e) {
            std::lock_guard lock(state_->mutex);
            if (!state_->alive) return;
            state_->posted.push_back(e);
            std::visit([&](const auto& event) { post(event); }, e);
        }
        void post(const MouseEvent& e) { events_->post_mouse(e.action, e.at); }
        void post(const ScrollEvent& e) { events_->post_scroll(e.dx, e.dy); }
        void post(const KeyEvent& e) { events_->post_key(e.key, e.down); }
        void post(const TextEvent& e) { events_->post_text(e.text); }

        std::shared_ptr<MonitorState> state_;
        std::shared_ptr<FakeEvents> events_;
    };

    // The screen's capturer of the monitor, which captures nothing once the monitor is gone.
    class MonitorCapturer : public platform::DisplayCapturer {
    public:
        MonitorCapturer(std::shared_ptr<MonitorState> state, std::unique_ptr<platform::DisplayCapturer> screen)
            : state_(std::move(state)), screen_(std::move(screen)) {}
        std::optional<platform::ImageView> capture() override {
            if (!state_->alive) return std::nullopt;
            return screen_->capture();
        }
        std::optional<platform::Point> pointer() override {
            if (!state_->alive) return std::nullopt;
            return screen_->pointer();
        }
        std::optional<std::vector<platform::PixelRect>> damage() override { return screen_->damage(); }
        std::shared_ptr<const platform::PointerShape> pointer_shape() override { return screen_->pointer_shape(); }
        void set_frame_rate(std::uint32_t frames_per_second) override { screen_->set_frame_rate(frames_per_second); }
        bool ended() override { return screen_->ended(); }

    private:
        std::shared_ptr<MonitorState> state_;
        std::unique_ptr<platform::DisplayCapturer> screen_;
    };

    class Monitor : public platform::VirtualMonitor {
    public:
        // Made while create holds the owner's lock.
        Monitor(FakeVirtualMonitors& owner, std::uint32_t id, platform::PixelSize size, double scale)
            : owner_(owner), id_(id), size_(size), scale_(scale), state_(std::make_shared<MonitorState>()),
              input_(std::make_shared<MonitorInput>(state_, owner_.events_)) {
            owner_.states_[id_] = state_;
        }
        ~Monitor() override {
            std::unique_lock lock(owner_.mutex_);
            ++owner_.waiting_removals_;
            owner_.released_.wait(lock, [&] { return !owner_.hold_removals_; });
            --owner_.waiting_removals_;
            {
                std::lock_guard posting(state_->mutex);  // input being posted now lands first
                state_->alive = false;
            }
            owner_.posted_at_removal_.push_back(owner_.events_->posted());
            --owner_.live_;
            if (owner_.screen_) owner_.screen_->set_bounds(id_, std::nullopt);
        }
        std::uint32_t display_id() const override { return id_; }
        platform::PixelSize size() const override { return size_; }
        double scale() const override { return scale_; }
        std::unique_ptr<platform::DisplayCapturer> open_capturer() override {
            if (!owner_.screen_) return nullptr;
            return std::make_unique<MonitorCapturer>(state_, owner_.screen_->open_capturer(id_));
        }
        std::shared_ptr<platform::Events> input() override { return input_; }

    private:
        FakeVirtualMonitors& owner_;
        std::uint32_t id_;
        platform::PixelSize size_;
        double scale_;
        std::shared_ptr<MonitorState> state_;
        std::shared_ptr<MonitorInput> input_;
    };

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    int waiting_ = 0;
    bool hold_removals_ = false;
    int waiting_removals_ = 0;
    std::shared_ptr<FakeScreen> screen_;
    std::shared_ptr<FakeEvents> events_;
    std::optional<std::string> error_;
    std::vector<Created> created_;
    std::vector<std::vector<PostedEvent>> posted_at_removal_;
    std::map<std::uint32_t, std::shared_ptr<MonitorState>> states_;  // kept after removal
    int live_ = 0;
    int calls_ = 0;
    std::uint32_t next_id_ = 7;
    double next_x_ = main_screen_width;
    double scale_ = 1;
    bool fill_ = false;
    bool draws_scaled_ = true;
};

}  // namespace vantrel::fakes
