// Recording fake of the virtual-monitor contract: every create is recorded,
// live monitors are counted, failures can be forced. With a fake screen, a
// new monitor takes its place on the fake desktop right of the ones before,
// so its capturer and the screen agree (its picture is the test's to set);
// its input is recorded by the fake events.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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
    // What the monitors' input had posted when each monitor was removed, in
    // the order of removal: input after that a real desktop would drop.
    std::vector<std::vector<PostedEvent>> posted_at_removal() const {
        std::lock_guard lock(mutex_);
        return posted_at_removal_;
    }

    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) override {
        std::unique_lock lock(mutex_);
        ++calls_;
        ++waiting_;
        released_.wait(lock, [&] { return !hold_; });
        --waiting_;
        if (error_) return std::unexpected(*error_);
        const std::uint32_t id = next_id_++;
        created_.push_back({width, height, id});
        ++live_;
        if (screen_) {
            screen_->set_bounds(id, platform::Rect{next_x_, 0, width / scale_, height / scale_});
        }
        next_x_ += width / scale_;
        return std::make_unique<Monitor>(*this, id, platform::PixelSize{width, height}, scale_);
    }

private:
    class Monitor : public platform::VirtualMonitor {
    public:
        Monitor(FakeVirtualMonitors& owner, std::uint32_t id, platform::PixelSize size, double scale)
            : owner_(owner), id_(id), size_(size), scale_(scale) {}
        ~Monitor() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.posted_at_removal_.push_back(owner_.events_->posted());
            --owner_.live_;
            if (owner_.screen_) owner_.screen_->set_bounds(id_, std::nullopt);
        }
        std::uint32_t display_id() const override { return id_; }
        platform::PixelSize size() const override { return size_; }
        double scale() const override { return scale_; }
        std::unique_ptr<platform::DisplayCapturer> open_capturer() override {
            return owner_.screen_ ? owner_.screen_->open_capturer(id_) : nullptr;
        }
        std::shared_ptr<platform::Events> input() override { return owner_.events_; }

    private:
        FakeVirtualMonitors& owner_;
        std::uint32_t id_;
        platform::PixelSize size_;
        double scale_;
    };

    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool hold_ = false;
    int waiting_ = 0;
    std::shared_ptr<FakeScreen> screen_;
    std::shared_ptr<FakeEvents> events_;
    std::optional<std::string> error_;
    std::vector<Created> created_;
    std::vector<std::vector<PostedEvent>> posted_at_removal_;
    int live_ = 0;
    int calls_ = 0;
    std::uint32_t next_id_ = 7;
    double next_x_ = main_screen_width;
    double scale_ = 1;
};

}  // namespace vantrel::fakes
