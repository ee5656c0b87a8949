/*
 * Keeps one Browser, made on the first browse under the mutex, and sends every browse to it.
 */
#include "dnssd_mdns.hpp"

#include "dnssd_browser.hpp"
#include "dnssd_names.hpp"

namespace vantrel::platform {

DnssdMdns::DnssdMdns(const dnssd::Ops& ops) : ops_(ops) {}
DnssdMdns::~DnssdMdns() = default;

std::expected<std::unique_ptr<MdnsBrowse>, std::string> DnssdMdns::browse(const std::string& service_type,
                                                                           BrowseHandlers handlers) {
    if (!dnssd::is_service_type(service_type)) return std::unexpected("not a service type: " + service_type);
    std::shared_ptr<dnssd::Browser> browser;
    {
        std::lock_guard lock(mutex_);
        // If creation fails, browser_ stays null and the next browse tries again.
        if (!browser_) browser_ = dnssd::Browser::create(ops_);
        browser = browser_;
    }
    if (!browser) return std::unexpected("cannot start the DNS-SD event thread");
    return browser->browse(service_type, std::move(handlers));
}

}  // namespace vantrel::platform
