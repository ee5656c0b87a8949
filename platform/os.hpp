// The few operating-system services the portable code needs directly: the
// system's random generator and a wait for the signals that ask the process
// to stop. Implemented per system under platform/<os>/.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vantrel::platform {

// Fills the buffer from the system's cryptographically secure generator.
// Never returns short: a process without one stops, since a guessable access
// token would open the desktop to the network.
void fill_random(std::span<std::byte> buffer);

// The computer's own host name, or nothing when the system has none.
std::optional<std::string> host_name();

// Writing to a connection the peer closed becomes an error instead of ending
// the process; for the whole process.
void ignore_broken_pipe();

// Takes the process's stop requests (interrupt, terminate, hang-up) away from
// their default action, for every thread started after the call.
void hold_stop_signals();

// Waits up to timeout for a stop request held by hold_stop_signals(); true
// when one arrived.
bool wait_for_stop_signal(std::chrono::milliseconds timeout);

}  // namespace vantrel::platform
