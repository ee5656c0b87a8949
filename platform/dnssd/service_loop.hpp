// Our own thread that drives dns_sd connections: it polls their sockets and a
// wake pipe, hands each readable one to DNSServiceProcessResult and runs timed
// tasks (retries, time-outs). Callbacks of the library and tasks run on it
// with the loop's lock held; other threads take the same lock to change what
// it watches, so once they hold it no callback of theirs runs any more.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "dnssd_ops.hpp"

namespace vantrel::platform::dnssd {

class ServiceLoop {
public:
    using Clock = std::chrono::steady_clock;

    explicit ServiceLoop(const Ops& ops);
    // Stops and joins the thread, then deallocates what is still watched.
    // Never from the loop's own thread (a callback or a task).
    ~ServiceLoop();
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    // False when the thread or its wake pipe could not be made.
    bool running() const { return thread_.joinable(); }
    const Ops& ops() const { return ops_; }

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // All below with lock() held (or on the loop's thread, which holds it).
    // Takes ownership of the reference; on_error runs when processing its
    // replies fails (the responder went away); the owner then drops it.
    std::uint64_t watch(DNSServiceRef ref, std::function<void(DNSServiceErrorType)> on_error);
    void drop(std::uint64_t id);  // deallocates the reference: no callback of it runs any more
    // Runs task on the loop's thread at `when`, unless cancel(owner) came first.
    void at(Clock::time_point when, std::uint64_t owner, std::function<void()> task);
    void cancel(std::uint64_t owner);

private:
    struct Watched {
        DNSServiceRef ref = nullptr;
        std::function<void(DNSServiceErrorType)> on_error;
    };
    struct Task {
        std::uint64_t owner = 0;
        std::function<void()> run;
    };

    void run();
    void wake();
    void run_due_tasks();
    int poll_timeout_ms() const;

    const Ops& ops_;
    std::mutex mutex_;
    int wake_read_ = -1, wake_write_ = -1;
    bool stopping_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Watched> watched_;
    std::multimap<Clock::time_point, Task> tasks_;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace vantrel::platform::dnssd
