// PIN pairing with lock-out, and the token check of the guarded routes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::server {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Failed-PIN counter and lock-out of one server start.
struct PinGuard {
    std::uint32_t failures = 0;
    std::optional<std::chrono::steady_clock::time_point> locked_until;
    std::uint32_t lockouts = 0;  // how many times the PIN has been locked
    bool used = false;
};

struct SharedPinGuard {
    std::mutex mutex;
    PinGuard guard;
};

inline constexpr std::uint32_t pin_failures_allowed = 4;  // the fifth wrong submission locks
inline constexpr std::chrono::seconds pin_lockout{30};           // the first lock-out
inline constexpr std::chrono::seconds pin_lockout_longest{3600};  // each further one doubles, up to this

// The length of the n-th lock-out (n from 1).
std::chrono::seconds lockout_length(std::uint32_t n);

// Decides one PIN submission and returns the redirect target: "/?t=" and the
// token, "/pair?err=wrong" or "/pair?err=locked". Submissions are decided
// one at a time under the guard's mutex; the clock is read inside it.
std::string pair_submit(SharedPinGuard& guard, const MonotonicClock& clock, std::string_view submitted,
                        std::string_view pin, std::string_view token);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

// Whether the given token is the session's, in time independent of where
// they differ. An empty or missing token never matches.
bool token_matches(const std::optional<std::string>& given, std::string_view token);

}  // namespace vantrel::server
