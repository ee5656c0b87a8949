// The mDNS contract on the system's Avahi daemon (libavahi-client over D-Bus).
// Browsing shares one client on one threaded poll and follows the daemon as it
// comes and goes; each advertisement has a client and poll of its own.
#pragma once

#include <memory>
#include <mutex>

#include "platform/mdns.hpp"

namespace vantrel::platform {

class AvahiBrowser;  // the shared browsing client, avahi_browse.cpp

class AvahiMdns : public Mdns {
public:
    AvahiMdns();
    ~AvahiMdns() override;

    // Handlers run on Avahi's thread. Once a returned browse is destroyed (from
    // any thread but Avahi's), none of its handlers runs any more. While the
    // daemon is away the instances it had reported are reported removed, and
    // browsing starts again when it returns.
    std::expected<std::unique_ptr<MdnsBrowse>, std::string> browse(const std::string& service_type,
                                                                    BrowseHandlers handlers) override;
    // Waits (a few seconds at most) until the daemon has probed and announced
    // the records; a collision, a refusal or no answer in time is an error.
    std::expected<std::unique_ptr<MdnsRegistration>, std::string> advertise(
        const ServiceDescription& service) override;

private:
    std::mutex mutex_;
    std::shared_ptr<AvahiBrowser> browser_;  // created by the first browse
};

}  // namespace vantrel::platform
