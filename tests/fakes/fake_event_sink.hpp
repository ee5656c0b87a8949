// Recording fake of the window's event sink, with a wait for a count of events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_sink.hpp"

namespace vantrel::fakes {

class FakeEventSink : public platform::EventSink {
public:
    struct Emitted {
        std::string event;
        std::string payload;
        bool operator==(const Emitted&) const = default;
    };

    void emit(std::string_view event, std::string_view json_payload) override {
        {
            std::lock_guard lock(mutex_);
            emitted_.push_back({std::string(event), std::string(json_payload)});
        }
        cv_.notify_all();
    }
    std::vector<Emitted> emitted() const {
        std::lock_guard lock(mutex_);
        return emitted_;
    }
    // The payloads of one event name, in order.
    std::vector<std::string> payloads(std::string_view event) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& e : emitted_)
            if (e.event == event) out.push_back(e.payload);
        return out;
    }
    // Waits until at least n events of that name were emitted; false on timeout.
    bool wait_for(std::string_view event, std::size_t n,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] {
            std::size_t c = 0;
            for (auto& e : emitted_) c += e.event == event;
            return c >= n;
        });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<Emitted> emitted_;
};

}  // namespace vantrel::fakes
