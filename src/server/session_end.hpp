// The end of a session as every connection of it sees it. Input is applied
// only through while_open(), so once close() has returned no input of the
// session reaches the desktop. Before close() returns, every connection has
// let go of what its tablet held (while the monitor still exists, since the
// desktop drops input for a monitor that has gone); close() then ends every
// registered connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "platform/stop.hpp"

namespace vantrel {

class SessionEnd : public std::enable_shared_from_this<SessionEnd> {
public:
    // Unregisters on destruction.
    class Registration {
    public:
        Registration() = default;
        Registration(std::weak_ptr<SessionEnd> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        Registration(Registration&& o) noexcept : owner_(std::move(o.owner_)), id_(o.id_) { o.owner_.reset(); }
        Registration& operator=(Registration&& o) noexcept {
            if (this != &o) {
                reset();
                owner_ = std::move(o.owner_);
                id_ = o.id_;
                o.owner_.reset();
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }
        void reset() {
            if (auto owner = owner_.lock()) owner->unregister(id_);
            owner_.reset();
        }

    private:
        std::weak_ptr<SessionEnd> owner_;
        std::uint64_t id_ = 0;
    };

    static std::shared_ptr<SessionEnd> make() { return std::shared_ptr<SessionEnd>(new SessionEnd()); }

    // Registers a connection's way of ending itself (called at most once, from
    // the closing thread; it must only schedule the close). When the session
    // has already ended, the action runs at once and the registration is empty.
    Registration register_connection(std::function<void()> end_connection) {
        {
            std::lock_guard lock(connections_mutex_);
            if (!closed_) {
                const auto id = next_id_++;
                connections_.emplace(id, std::move(end_connection));
                return Registration(weak_from_this(), id);
            }
        }
        end_connection();
        return {};
    }

    // Runs f while the session is open; returns whether it ran.
    template <class F>
    bool while_open(F&& f) {
        std::shared_lock lock(state_mutex_);
        if (!open_) return false;
        std::forward<F>(f)();
        return true;
    }

    bool is_open() {
        std::shared_lock lock(state_mutex_);
        return open_;
    }

    // Requested as the session starts to end: input that takes long (a long
    // text being typed) stops early, so the end does not wait for it.
    StopToken closing() const { return closing_.token(); }

    // Requested once no more input is applied: each connection's callback
    // lets go of its held buttons and keys on the closing thread, so that
    // close() returns only after all of them are released.
    StopToken releasing() const { return releasing_.token(); }

    // Ends the session: cuts short input in progress and waits for it, lets
    // go of what every connection holds, then ends every connection.
    void close() {
        closing_.request_stop();
        {
            std::unique_lock lock(state_mutex_);
            open_ = false;
        }
        releasing_.request_stop();
        std::map<std::uint64_t, std::function<void()>> connections;
        {
            std::lock_guard lock(connections_mutex_);
            closed_ = true;
            connections.swap(connections_);
        }
        for (auto& [id, end] : connections) end();
    }

private:
    SessionEnd() = default;

    void unregister(std::uint64_t id) {
        std::lock_guard lock(connections_mutex_);
        connections_.erase(id);
    }

    StopSource closing_;
    StopSource releasing_;
    std::shared_mutex state_mutex_;
    bool open_ = true;
    std::mutex connections_mutex_;
    bool closed_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::function<void()>> connections_;
};

}  // namespace vantrel
