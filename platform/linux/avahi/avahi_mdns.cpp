/*
 * Browsing on the Avahi daemon starts here: the service type is checked, then one AvahiBrowser is
 * created on first use under the mutex and shared by every later browse, which hands its handlers
 * to that browser.
 */
#include "avahi_mdns.hpp"

#include <avahi-common/domain.h>

#include "avahi_browser.hpp"

namespace vantrel::platform {

AvahiMdns::AvahiMdns() = default;
AvahiMdns::~AvahiMdns() = default;

std::expected<std::unique_ptr<MdnsBrowse>, std::string> AvahiMdns::browse(const std::string& service_type,
                                                                           BrowseHandlers handlers) {
    if (!avahi_is_valid_service_type_strict(service_type.c_str()))
        return std::unexpected("not a service type: " + service_type);
    std::shared_ptr<AvahiBrowser> browser;
    {
        std::lock_guard lock(mutex_);
        // A failed create leaves browser_ null, so the next browse tries again rather than failing
        // for good.
        if (!browser_) browser_ = AvahiBrowser::create();
        browser = browser_;
    }
    if (!browser) return std::unexpected("cannot start the Avahi event thread");
    // This runs outside mutex_; the local shared_ptr keeps the browser alive for the call.
    return browser->browse(service_type, std::move(handlers));
}

}  // namespace vantrel::platform
