/*
 * One thread polls a wake pipe plus the socket of every watched reference, calls process_result on
 * readable ones, and runs timed tasks in due order. The mutex is held everywhere except inside
 * poll, so replies and tasks run with it held, and callers of watch, drop, at and cancel must hold
 * the loop's lock. A byte written to the pipe makes poll return, so new references or earlier
 * tasks are picked up. The destructor stops and joins the thread before it deallocates references
 * still watched.
 */
#include "service_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vantrel::platform::dnssd {
namespace {

// Non-blocking ends: wake never blocks on a full pipe, and the drain loop stops once the pipe is
// empty.
bool make_pipe(int& read_end, int& write_end) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_end = fds[0];
    write_end = fds[1];
    return true;
}

}  // namespace

ServiceLoop::ServiceLoop(const Ops& ops) : ops_(ops) {
    // Without the pipe, no thread is started.
    if (!make_pipe(wake_read_, wake_write_)) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // running() stays false
    }
}

ServiceLoop::~ServiceLoop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        // Clearing the tasks under the lock means none runs, and stopping_ makes run() exit right
        // after poll returns.
        tasks_.clear();
    }
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    // Only after the join, so no process_result can run on a reference being deallocated.
    for (auto& [id, watched] : watched_) ops_.ref_deallocate(watched.ref);
    if (wake_read_ >= 0) ::close(wake_read_);
    if (wake_write_ >= 0) ::close(wake_write_);
}

std::uint64_t ServiceLoop::watch(DNSServiceRef ref, std::function<void(DNSServiceErrorType)> on_error) {
    const std::uint64_t id = next_id_++;
    watched_.emplace(id, Watched{ref, std::move(on_error)});
    wake();
    return id;
}

void ServiceLoop::drop(std::uint64_t id) {
    const auto it = watched_.find(id);
    if (it == watched_.end()) return;
    ops_.ref_deallocate(it->second.ref);
    watched_.erase(it);
}

void ServiceLoop::at(Clock::time_point when, std::uint64_t owner, std::function<void()> task) {
    tasks_.emplace(when, Task{owner, std::move(task)});
    wake();
}

void ServiceLoop::cancel(std::uint64_t owner) {
    std::erase_if(tasks_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

void ServiceLoop::wake() {
    const char byte = 1;
    // A full pipe already wakes the loop.
    [[maybe_unused]] const auto written = ::write(wake_write_, &byte, 1);
}

int ServiceLoop::poll_timeout_ms() const {
    if (tasks_.empty()) return -1;
    // Rounded up: a task due in 0.3 ms waits 1 ms rather than 0, which would spin. A task already
    // past due clamps to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(tasks_.begin()->first - Clock::now());
    // Capped so that a clock jump never parks the loop for long.
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 60'000));
}

void ServiceLoop::run_due_tasks() {
    const auto now = Clock::now();
    while (!stopping_ && !tasks_.empty() && tasks_.begin()->first <= now) {
        // The task is taken out before it runs, since it may add or cancel tasks.
        auto task = std::move(tasks_.begin()->second.run);
        tasks_.erase(tasks_.begin());
        task();
    }
}

void ServiceLoop::run() {
    std::unique_lock guard(mutex_);
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    while (!stopping_) {
        // Rebuilt on every pass, because replies and tasks watch and drop references.
        fds.assign(1, pollfd{wake_read_, POLLIN, 0});
        ids.clear();
        for (const auto& [id, watched] : watched_) {
            const int fd = ops_.ref_sock_fd(watched.ref);
            if (fd < 0) continue;
            fds.push_back(pollfd{fd, POLLIN, 0});
            ids.push_back(id);
        }
        const int timeout = poll_timeout_ms();
        guard.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        guard.lock();
        // The destructor may have set this while the lock was released for poll.
        if (stopping_) break;
        if (fds[0].revents) {
            char drain[64];
            // Every wake byte is drained, or the pipe would stay readable and poll would spin.
            while (::read(wake_read_, drain, sizeof drain) > 0) {
            }
        }
        for (std::size_t i = 1; ready > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Looked up again: a callback before may have dropped it (its
            // descriptor number may even belong to a newer one by now).
            const auto it = watched_.find(ids[i - 1]);
            if (it == watched_.end()) continue;
            const DNSServiceErrorType error = ops_.process_result(it->second.ref);
            if (error == kDNSServiceErr_NoError) continue;
            const auto failed = watched_.find(ids[i - 1]);  // a reply may have dropped it
            if (failed == watched_.end()) continue;
            // A copy, because the handler may drop the entry that holds the original.
            auto on_error = failed->second.on_error;  // the handler drops it
            if (on_error) on_error(error);
        }
        run_due_tasks();
    }
}

}  // namespace vantrel::platform::dnssd
