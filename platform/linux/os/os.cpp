// The operating-system services of platform/os.hpp on Linux.
#include "platform/os.hpp"

#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

}  // namespace

void fill_random(std::span<std::byte> buffer) {
    // The kernel's generator blocks only until it is seeded at boot.
    auto* out = buffer.data();
    std::size_t size = buffer.size();
    while (size > 0) {
        const ssize_t got = getrandom(out, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "random generator unavailable: %s\n", std::strerror(errno));
            std::abort();
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::optional<std::string> host_name() {
    char name[256] = {};  // host names are at most 255 bytes
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name);
}

void ignore_broken_pipe() { ::signal(SIGPIPE, SIG_IGN); }

void hold_stop_signals() {
    // Blocked here, before any other thread exists, so that every thread
    // inherits the mask and only wait_for_stop_signal() takes them.
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool wait_for_stop_signal(std::chrono::milliseconds timeout) {
    const sigset_t set = stop_signals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec period{time_t(seconds.count()),
                          long(std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds).count())};
    const int sig = sigtimedwait(&set, nullptr, &period);
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

}  // namespace vantrel::platform
