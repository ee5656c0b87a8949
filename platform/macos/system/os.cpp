// The operating-system services of platform/os.hpp on macOS.
#include "platform/os.hpp"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

namespace vantrel::platform {
namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

bool any_pending(const sigset_t& wanted) {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return false;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&wanted, sig) && sigismember(&pending, sig)) return true;
    return false;
}

}  // namespace

// Seeded by the kernel; never fails and never blocks.
void fill_random(std::span<std::byte> buffer) { arc4random_buf(buffer.data(), buffer.size()); }

std::optional<std::string> host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

void hold_stop_signals() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// macOS has no sigtimedwait: the held signals stay pending until sigwait takes
// one, so looking at the pending set now and then is enough for a runner that
// only needs to notice a stop within a fraction of a second.
bool wait_for_stop_signal(std::chrono::milliseconds timeout) {
    const sigset_t set = stop_signals();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (any_pending(set)) {
            int sig = 0;
            sigwait(&set, &sig);
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                    std::chrono::milliseconds(50)));
    }
}

}  // namespace vantrel::platform
