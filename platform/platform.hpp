// The platform services one process uses, chosen once at start-up and handed
// down by reference. Nothing above platform/ knows which backend runs.
#pragma once

#include <memory>

#include "events.hpp"
#include "host_wording.hpp"
#include "mdns.hpp"
#include "network_interfaces.hpp"
#include "screen.hpp"
#include "system_audio.hpp"
#include "virtual_monitor.hpp"

namespace vantrel::platform {

struct Platform {
    std::shared_ptr<Screen> screen;
    std::shared_ptr<VirtualMonitors> monitors;
    std::shared_ptr<Events> events;
    std::shared_ptr<SystemAudio> audio;
    std::shared_ptr<Mdns> mdns;
    std::shared_ptr<NetworkInterfaces> interfaces;
    HostWording wording;  // how the pages name this computer
};

// The backend of the running OS. Never fails: services that cannot reach their
// system component report that when they are used.
Platform make_platform();

}  // namespace vantrel::platform
