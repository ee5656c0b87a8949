// Recording fake of the virtual-monitor contract: every create is recorded,
// live monitors are counted, failures can be forced.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/virtual_monitor.hpp"

namespace vantrel::fakes {

class FakeVirtualMonitors : public platform::VirtualMonitors,
                            public std::enable_shared_from_this<FakeVirtualMonitors> {
public:
    struct Created {
        std::uint32_t width = 0, height = 0, display_id = 0;
    };

    // When set, the next creates fail with this text.
    void fail_with(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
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

    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (error_) return std::unexpected(*error_);
        const std::uint32_t id = next_id_++;
        created_.push_back({width, height, id});
        ++live_;
        return std::make_unique<Monitor>(*this, id);
    }

private:
    class Monitor : public platform::VirtualMonitor {
    public:
        Monitor(FakeVirtualMonitors& owner, std::uint32_t id) : owner_(owner), id_(id) {}
        ~Monitor() override {
            std::lock_guard lock(owner_.mutex_);
            --owner_.live_;
        }
        std::uint32_t display_id() const override { return id_; }

    private:
        FakeVirtualMonitors& owner_;
        std::uint32_t id_;
    };

    mutable std::mutex mutex_;
    std::optional<std::string> error_;
    std::vector<Created> created_;
    int live_ = 0;
    int calls_ = 0;
    std::uint32_t next_id_ = 7;
};

}  // namespace vantrel::fakes
