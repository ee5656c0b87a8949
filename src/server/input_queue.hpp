// One tablet's input, applied in arrival order on a thread of its own: typing
// a long text (which some desktops type key by key, with pauses) never holds
// up the tablet's pictures or the server's other connections. Bounded: a full
// queue makes the reader wait, which slows that tablet's socket instead of
// growing memory.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "input/apply_input.hpp"
#include "input/client_msg.hpp"
#include "platform/events.hpp"
#include "platform/stop.hpp"
#include "server/session_end.hpp"
#include "virtual_display/monitor_geometry.hpp"

namespace vantrel::server {

class InputQueue {
public:
    static constexpr std::size_t max_messages = 256;
    static constexpr std::size_t max_text_bytes = 256 * 1024;  // of texts and key names waiting

    // Input is applied only while the session is open (when there is one).
    InputQueue(std::shared_ptr<platform::Events> events, MonitorGeometry geometry,
               std::shared_ptr<SessionEnd> session_end);
    ~InputQueue() { stop(); }
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    enum class Push {
        queued,
        full,   // try again once the thread has caught up
        ended,  // the session ended or the queue stopped: nothing more is applied
    };
    Push push(ClientMsg msg);

    // Cuts short a text being typed, drops what waits, waits for the thread,
    // then lets go of every button and key the tablet still holds. Also run
    // by the session's end, on its thread, before the monitor goes.
    void stop();

private:
    void run(StopToken stop);
    static std::size_t text_bytes(const ClientMsg& msg);

    std::shared_ptr<platform::Events> events_;
    MonitorGeometry geometry_;
    std::shared_ptr<SessionEnd> session_end_;
    StopSource cancel_;  // cuts short the message being applied
    std::mutex mutex_;
    StopCondition ready_;
    std::deque<ClientMsg> waiting_;
    std::size_t waiting_text_bytes_ = 0;
    bool ended_ = false;
    input::HeldInput held_;  // the thread's, until it is joined
    std::mutex stop_mutex_;  // the session's end and the connection may stop at once
    StoppableThread thread_;  // starts when everything it uses exists
    // Last, so destroyed first: waits for a release the session's end is running.
    StopCallback<std::function<void()>> release_at_end_;
};

}  // namespace vantrel::server
