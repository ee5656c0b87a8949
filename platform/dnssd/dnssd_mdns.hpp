// The mDNS contract on the dns_sd API: the system's responder on macOS, Avahi's
// compatibility library on Linux. Browses share one loop thread of ours; each
// advertisement has its own, like a responder of its own.
#pragma once

#include <memory>
#include <mutex>

#include "dnssd_ops.hpp"
#include "platform/mdns.hpp"

namespace vantrel::platform::dnssd {
class Browser;
}

namespace vantrel::platform {

class DnssdMdns : public Mdns {
public:
    explicit DnssdMdns(const dnssd::Ops& ops = dnssd::system_ops());
    ~DnssdMdns() override;

    // Handlers run on the loop's thread. Once a returned browse is destroyed
    // (from any other thread), none of its handlers runs any more. While the
    // responder is away the instances it had reported are reported removed,
    // and browsing starts again (retried every second) when it returns.
    std::expected<std::unique_ptr<MdnsBrowse>, std::string> browse(const std::string& service_type,
                                                                    BrowseHandlers handlers) override;
    // Waits a few seconds at most for the responder's answer; a conflict
    // (another service of that name, or the host name held by other
    // addresses), a refusal or no answer in time is an error.
    std::expected<std::unique_ptr<MdnsRegistration>, std::string> advertise(
        const ServiceDescription& service) override;

private:
    const dnssd::Ops& ops_;
    std::mutex mutex_;
    std::shared_ptr<dnssd::Browser> browser_;  // made by the first browse
};

}  // namespace vantrel::platform
