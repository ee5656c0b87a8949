// The session's one virtual display together with its frame channel and the
// capture thread's running flag: all three present, or all three absent.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/frame.hpp"
#include "virtual_display/virtual_display.hpp"

namespace vantrel {

struct DisplaySlot {
    std::optional<VirtualDisplay> virtual_display;
    std::optional<FrameSender> frame_tx;
    std::shared_ptr<std::atomic<bool>> running;

    DisplaySlot() = default;
    DisplaySlot(const DisplaySlot&) = delete;
    DisplaySlot& operator=(const DisplaySlot&) = delete;
    // A slot dropped while still filled stops its capture thread too.
    ~DisplaySlot() { clear(); }

    // Stops the capture thread, removes the display and drops the sending end.
    void clear() {
        if (auto flag = std::move(running)) flag->store(false);
        running.reset();
        virtual_display.reset();
        frame_tx.reset();
    }
};

// Shared by the session and every copy of the server state.
struct SharedDisplaySlot {
    std::mutex mutex;
    DisplaySlot slot;
};

}  // namespace vantrel
