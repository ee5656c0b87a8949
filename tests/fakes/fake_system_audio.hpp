// Recording fake of the system-audio contract: records starts, can fail,
// and lets the test deliver IO cycles as the audio thread would.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_audio.hpp"

namespace vantrel::fakes {

class FakeSystemAudio : public platform::SystemAudio {
public:
    platform::AudioFormat format{48000.0, 2, false};

    void fail_with(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    std::vector<bool> starts() const {  // mute_host of every start
        std::lock_guard lock(mutex_);
        return starts_;
    }
    bool running() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(handler_);
    }
    // Delivers one IO cycle to the running capture; false when none runs.
    bool deliver(std::span<const platform::AudioBufferView> buffers) {
        std::lock_guard lock(mutex_);
        if (!handler_) return false;
        handler_(format, buffers);
        return true;
    }

    std::expected<std::unique_ptr<platform::AudioCaptureStream>, std::string> start(
        bool mute_host, platform::AudioCycleHandler on_cycle) override {
        std::lock_guard lock(mutex_);
        starts_.push_back(mute_host);
        if (error_) return std::unexpected(*error_);
        handler_ = std::move(on_cycle);
        return std::make_unique<Stream>(*this);
    }

private:
    class Stream : public platform::AudioCaptureStream {
    public:
        explicit Stream(FakeSystemAudio& owner) : owner_(owner) {}
        ~Stream() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.handler_ = nullptr;
        }
        platform::AudioFormat format() const override { return owner_.format; }

    private:
        FakeSystemAudio& owner_;
    };

    mutable std::mutex mutex_;
    std::optional<std::string> error_;
    std::vector<bool> starts_;
    platform::AudioCycleHandler handler_;
};

}  // namespace vantrel::fakes
