#include <avahi-common/domain.h>
#include <avahi-common/error.h>

#include <sys/time.h>

#include "avahi_browser.hpp"

namespace vantrel::platform {
namespace {

// Retry period while the bus itself cannot be reached (a missing daemon on a
// reachable bus is awaited by the client without polling).
constexpr int reconnect_ms = 1000;

bool connected(AvahiClientState state) {
    return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING ||
           state == AVAHI_CLIENT_S_COLLISION;
}

// DNS-SD's escaped form of a full service name, with the root dot.
std::string full_service_name(const char* name, const char* type, const char* domain) {
    char joined[AVAHI_DOMAIN_NAME_MAX] = {};
    if (avahi_service_name_join(joined, sizeof joined, name, type, domain) < 0) return {};
    std::string full(joined);
    if (full.empty() || full.back() != '.') full += '.';
    return full;
}

}  // namespace

// One browsed instance as Avahi reports it: per interface and protocol.
struct AvahiBrowser::Instance {
    std::string full_name;
    avahi::ServiceResolverPtr resolver;
};

struct AvahiBrowser::Browse {
    AvahiBrowser* owner = nullptr;
    std::string type;
    BrowseHandlers handlers;
    avahi::ServiceBrowserPtr browser;
    // (interface, protocol, name, type, domain) -> instance
    std::map<std::tuple<int, int, std::string, std::string, std::string>, Instance> instances;
};

class AvahiBrowser::BrowseHandle : public MdnsBrowse {
public:
    BrowseHandle(std::shared_ptr<AvahiBrowser> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    ~BrowseHandle() override { owner_->stop_browse(id_); }

private:
    std::shared_ptr<AvahiBrowser> owner_;
    std::uint64_t id_;
};

std::shared_ptr<AvahiBrowser> AvahiBrowser::create() {
    std::shared_ptr<AvahiBrowser> self(new AvahiBrowser());
    self->poll_.reset(avahi_threaded_poll_new());
    if (!self->poll_) return nullptr;
    const AvahiPoll* api = avahi_threaded_poll_get(self->poll_.get());
    self->reconnect_timer_ = api->timeout_new(api, nullptr, &AvahiBrowser::reconnect_callback, self.get());
    if (!self->reconnect_timer_) return nullptr;
    self->connect();  // the poll thread is not running yet: no lock needed
    if (avahi_threaded_poll_start(self->poll_.get()) < 0) return nullptr;
    return self;
}

AvahiBrowser::~AvahiBrowser() {
    if (!poll_) return;
    avahi_threaded_poll_stop(poll_.get());
    browses_.clear();
    client_.reset();
    // The poll frees the timer along with itself.
}

std::unique_ptr<MdnsBrowse> AvahiBrowser::browse(const std::string& service_type, BrowseHandlers handlers) {
    avahi_threaded_poll_lock(poll_.get());
    const std::uint64_t id = next_id_++;
    auto& browse = *browses_.emplace(id, std::make_unique<Browse>()).first->second;
    browse.owner = this;
    browse.type = service_type;
    browse.handlers = std::move(handlers);
    if (client_ && connected(avahi_client_get_state(client_.get()))) start_browser(browse, client_.get());
    avahi_threaded_poll_unlock(poll_.get());
    return std::make_unique<BrowseHandle>(shared_from_this(), id);
}

void AvahiBrowser::stop_browse(std::uint64_t id) {
    avahi_threaded_poll_lock(poll_.get());
    browses_.erase(id);  // frees its resolvers and browser: no further callbacks
    avahi_threaded_poll_unlock(poll_.get());
}

void AvahiBrowser::connect() {
    int error = 0;
    // The state callback may already run inside avahi_client_new.
    AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_.get()), AVAHI_CLIENT_NO_FAIL,
                                           &AvahiBrowser::client_callback, this, &error);
    if (!client) {
        schedule_reconnect();
        return;
    }
    client_.reset(client);
}

void AvahiBrowser::schedule_reconnect() {
    timeval when{};
    gettimeofday(&when, nullptr);
    when.tv_sec += reconnect_ms / 1000;
    const AvahiPoll* api = avahi_threaded_poll_get(poll_.get());
    api->timeout_update(reconnect_timer_, &when);
}

void AvahiBrowser::reconnect_callback(AvahiTimeout*, void* userdata) {
    auto* self = static_cast<AvahiBrowser*>(userdata);
    const AvahiPoll* api = avahi_threaded_poll_get(self->poll_.get());
    api->timeout_update(self->reconnect_timer_, nullptr);
    for (auto& [id, browse] : self->browses_) self->stop_browser(*browse);
    self->client_.reset();
    self->connect();
}

void AvahiBrowser::client_callback(AvahiClient* client, AvahiClientState state, void* userdata) {
    static_cast<AvahiBrowser*>(userdata)->on_client_state(client, state);
}

void AvahiBrowser::on_client_state(AvahiClient* client, AvahiClientState state) {
    if (connected(state)) {
        // This may run inside avahi_client_new, before client_ holds the client.
        for (auto& [id, browse] : browses_)
            if (!browse->browser) start_browser(*browse, client);
        return;
    }
    for (auto& [id, browse] : browses_) stop_browser(*browse);
    // A failed client never recovers (the daemon left or the bus closed):
    // make a new one, outside this callback, which still uses the old one.
    if (state == AVAHI_CLIENT_FAILURE) schedule_reconnect();
}

void AvahiBrowser::start_browser(Browse& browse, AvahiClient* client) {
    browse.browser.reset(avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                   browse.type.c_str(), nullptr, AvahiLookupFlags{},
                                                   &AvahiBrowser::browser_callback, &browse));
}

void AvahiBrowser::stop_browser(Browse& browse) {
    std::map<std::string, bool> gone;
    for (auto& [key, instance] : browse.instances) gone[instance.full_name] = true;
    browse.instances.clear();
    browse.browser.reset();
    for (auto& [full_name, unused] : gone) browse.handlers.removed(full_name);
}

void AvahiBrowser::browser_callback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                                    AvahiBrowserEvent event, const char* name, const char* type,
                                    const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto& browse = *static_cast<Browse*>(userdata);
    browse.owner->on_browse_event(browse, interface, protocol, event, name, type, domain);
}

void AvahiBrowser::on_browse_event(Browse& browse, AvahiIfIndex interface, AvahiProtocol protocol,
                                   AvahiBrowserEvent event, const char* name, const char* type,
                                   const char* domain) {
    if (event == AVAHI_BROWSER_FAILURE) {
        // The browser is dead; a new client (and so a new browser) is the way back.
        stop_browser(browse);
        schedule_reconnect();
        return;
    }
    if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
    const auto key = std::make_tuple(int{interface}, int{protocol}, std::string(name), std::string(type),
                                     std::string(domain));
    if (event == AVAHI_BROWSER_NEW) {
        Instance& instance = browse.instances[key];
        instance.full_name = full_service_name(name, type, domain);
        if (instance.full_name.empty()) {
            browse.instances.erase(key);
            return;
        }
        AvahiClient* client = avahi_service_browser_get_client(browse.browser.get());
        instance.resolver.reset(avahi_service_resolver_new(client, interface, protocol, name, type, domain,
                                                           AVAHI_PROTO_UNSPEC, AvahiLookupFlags{},
                                                           &AvahiBrowser::resolver_callback, &browse));
        return;
    }
    const auto it = browse.instances.find(key);
    if (it == browse.instances.end()) return;
    const std::string full_name = it->second.full_name;
    browse.instances.erase(it);
    // The same instance may still be seen on another interface or protocol.
    for (const auto& [other, instance] : browse.instances)
        if (instance.full_name == full_name) return;
    browse.handlers.removed(full_name);
}

void AvahiBrowser::resolver_callback(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                     AvahiResolverEvent event, const char* name, const char* type,
                                     const char* domain, const char*, const AvahiAddress*, uint16_t,
                                     AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
    auto& browse = *static_cast<Browse*>(userdata);
    for (auto& [key, instance] : browse.instances) {
        if (instance.resolver.get() != resolver) continue;
        if (event == AVAHI_RESOLVER_FOUND) {
            // Report the name as browsed; the resolver's may differ in case.
            (void)name, (void)type, (void)domain;
            browse.handlers.resolved(instance.full_name);
        }
        // A resolver that failed (timed out) stays silent; the instance is
        // still reported removed when it goes.
        return;
    }
}

}  // namespace vantrel::platform
