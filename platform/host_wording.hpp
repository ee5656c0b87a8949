// How the pages shown to the user name the computer Vantrel runs on. The
// tablet's pages put the word into their sentences; the control panel picks
// the hints that fit the system (what to enable or start when a piece fails).
#pragma once

#include <string>

namespace vantrel::platform {

struct HostWording {
    std::string system = "macos";     // "macos" or "linux"
    std::string computer_en = "Mac";  // "Connecting to your Mac…"
    std::string computer_es = "Mac";  // "Conectando con tu Mac…"
};

}  // namespace vantrel::platform
