// The platform services one process uses, chosen once at start-up and handed
// down by reference. Nothing above platform/ knows which backend runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host_wording.hpp"
#include "mdns.hpp"
#include "network_interfaces.hpp"
#include "screen.hpp"
#include "system_audio.hpp"
#include "virtual_monitor.hpp"
#include "window_shell.hpp"

namespace vantrel::platform {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct Platform {
    std::string desktop;  // which desktop backend serves the display, e.g. "x11"
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
    std::shared_ptr<SystemAudio> audio;
    std::shared_ptr<Mdns> mdns;
    std::shared_ptr<NetworkInterfaces> interfaces;
    std::shared_ptr<WindowShell> shell;  // null where no window can be shown (the headless runner)
    MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
    HostWording wording;  // how the pages name this computer
};

// The backend of the running system and desktop session, chosen at run time;
// the window shell is made only when with_window is set. Never fails: when no
// desktop backend fits (no display, an unsupported session), the screen's
// access check and monitor creation answer with the reason.
Platform make_platform(bool with_window);

}  // namespace vantrel::platform
