// The shared browsing client: one threaded poll, one client that is made again
// whenever the daemon or the bus goes away, and the live browses on it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "avahi_handles.hpp"
#include "platform/mdns.hpp"

namespace vantrel::platform {

class AvahiBrowser : public std::enable_shared_from_this<AvahiBrowser> {
public:
    // nullptr when the poll thread cannot be made.
    static std::shared_ptr<AvahiBrowser> create();
    ~AvahiBrowser();

    std::unique_ptr<MdnsBrowse> browse(const std::string& service_type, BrowseHandlers handlers);

private:
    struct Instance;
    struct Browse;
    class BrowseHandle;

    AvahiBrowser() = default;
    void stop_browse(std::uint64_t id);

    // All below run with the poll's lock held (on Avahi's thread or under
    // avahi_threaded_poll_lock).
    void connect();
    void schedule_reconnect();
    void start_browser(Browse& browse, AvahiClient* client);
    void stop_browser(Browse& browse);  // reports every instance it knew removed
    void on_client_state(AvahiClient* client, AvahiClientState state);
    void on_browse_event(Browse& browse, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                         const char* name, const char* type, const char* domain);

    static void client_callback(AvahiClient*, AvahiClientState, void*);
    static void browser_callback(AvahiServiceBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent, const char*,
                                 const char*, const char*, AvahiLookupResultFlags, void*);
    static void resolver_callback(AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent,
                                  const char*, const char*, const char*, const char*, const AvahiAddress*, uint16_t,
                                  AvahiStringList*, AvahiLookupResultFlags, void*);
    static void reconnect_callback(AvahiTimeout*, void*);

    avahi::ThreadedPollPtr poll_;
    avahi::ClientPtr client_;
    AvahiTimeout* reconnect_timer_ = nullptr;  // freed with the poll
    std::map<std::uint64_t, std::unique_ptr<Browse>> browses_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vantrel::platform
