// Owning handles for the Avahi client objects used by the backend.
#pragma once

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

#include <memory>

namespace vantrel::platform::avahi {

// Deleter frees through the Avahi function given as its template argument, so each handle type
// below releases its object with the matching free call when its unique_ptr is reset or destroyed.
template <auto Free>
struct Deleter {
    // The call operator is a template, so one Deleter fits whatever object pointer its free
    // function takes.
    template <class T>
    void operator()(T* p) const {
        if (p) Free(p);
    }
};

using ThreadedPollPtr = std::unique_ptr<AvahiThreadedPoll, Deleter<avahi_threaded_poll_free>>;
using ClientPtr = std::unique_ptr<AvahiClient, Deleter<avahi_client_free>>;
using ServiceBrowserPtr = std::unique_ptr<AvahiServiceBrowser, Deleter<avahi_service_browser_free>>;
using ServiceResolverPtr = std::unique_ptr<AvahiServiceResolver, Deleter<avahi_service_resolver_free>>;
using EntryGroupPtr = std::unique_ptr<AvahiEntryGroup, Deleter<avahi_entry_group_free>>;

}  // namespace vantrel::platform::avahi
