/*
 * Each browse() call gets a Browse, kept by id, holding a browse reference on the shared
 * ServiceLoop and its instances keyed by full name. Add replies count sightings per interface and
 * queue new instances for a resolve. start_resolves runs at most max_resolves at a time, and each
 * resolve ends on its first answer, an error or resolve_timeout. handlers.resolved fires once per
 * instance, and handlers.removed fires only for instances that were reported. When the browse
 * reference fails, fail() drops everything and schedules start() again. Timed tasks are filed
 * under the browse's id so stop_browse can cancel them, and all of this runs with the loop's lock
 * held.
 */
#include "dnssd_browser.hpp"

#include <algorithm>
#include <vector>

#include "dnssd_names.hpp"

namespace vantrel::platform::dnssd {

// One instance as the browse reported it, on however many interfaces.
struct Browser::Instance {
    std::string name, type, domain;  // as browsed: what a resolve asks for
    uint32_t interface = 0;          // where it was first seen
    // Add replies per interface index, less one per remove; the instance goes only when no count
    // is left. Example: an add on interface 2 for IPv4 and one for IPv6 gives {2: 2}, and a single
    // remove leaves {2: 1}, so nothing is reported.
    std::map<uint32_t, int> sightings;
    bool waiting = false;   // in the browse's queue for a resolve
    bool reported = false;  // resolved() was called
    std::uint64_t resolve = 0;  // the loop's id of a running resolve
    // Passed as the resolve's context pointer, so resolve_reply reaches the browser, browse and
    // name without any lookup by reference.
    struct Context {
        Browser* owner;
        Browse* browse;
        std::string full_name;
    };
    std::unique_ptr<Context> context;  // lives as long as the resolve
};

struct Browser::Browse {
    Browser* owner = nullptr;
    std::uint64_t id = 0;
    std::string type;
    BrowseHandlers handlers;
    std::uint64_t ref = 0;  // the loop's id of the browse reference, 0 while away
    std::map<std::string, Instance> instances;  // by full name
    // Full names waiting for a resolve, in arrival order; start_resolves skips any name no longer
    // in instances.
    std::deque<std::string> waiting;
    // Running resolves, kept at or below max_resolves; end_resolve lowers it and fail() resets it
    // to 0.
    std::size_t resolving = 0;
};

// Holds a shared_ptr to the Browser, so the browser outlives every handle; destroying a handle
// stops its browse under the loop's lock.
class Browser::Handle : public MdnsBrowse {
public:
    Handle(std::shared_ptr<Browser> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
    ~Handle() override { owner_->stop_browse(id_); }

private:
    std::shared_ptr<Browser> owner_;
    std::uint64_t id_;
};

Browser::Browser(const Ops& ops) : loop_(ops) {}

// The constructor is private and the Browser must live in a shared_ptr, because browse() hands
// shared_from_this() to each handle.
std::shared_ptr<Browser> Browser::create(const Ops& ops) {
    std::shared_ptr<Browser> browser(new Browser(ops));
    if (!browser->loop_.running()) return nullptr;
    return browser;
}

// References still watched after this are deallocated by loop_'s own destructor, which joins the
// thread first.
Browser::~Browser() {
    auto guard = loop_.lock();
    for (auto& [id, browse] : browses_) {
        for (auto& [name, instance] : browse->instances)
            if (instance.resolve) loop_.drop(instance.resolve);
        if (browse->ref) loop_.drop(browse->ref);
    }
}

std::unique_ptr<MdnsBrowse> Browser::browse(const std::string& service_type, BrowseHandlers handlers) {
    auto guard = loop_.lock();
    const std::uint64_t id = next_id_++;
    // The Browse sits behind a unique_ptr, so &browse, which replies and tasks capture, stays
    // fixed while other browses are added or erased.
    auto& browse = *browses_.emplace(id, std::make_unique<Browse>()).first->second;
    browse.owner = this;
    browse.id = id;
    browse.type = service_type;
    browse.handlers = std::move(handlers);
    start(browse);
    return std::make_unique<Handle>(shared_from_this(), id);
}

void Browser::stop_browse(std::uint64_t id) {
    auto guard = loop_.lock();
    const auto it = browses_.find(id);
    if (it == browses_.end()) return;
    Browse& browse = *it->second;
    // Tasks filed under this id capture &browse; they must be cancelled before the erase frees it.
    loop_.cancel(id);
    for (auto& [name, instance] : browse.instances)
        if (instance.resolve) loop_.drop(instance.resolve);
    if (browse.ref) loop_.drop(browse.ref);
    browses_.erase(it);
}

void Browser::start(Browse& browse) {
    DNSServiceRef ref = nullptr;
    const DNSServiceErrorType error = loop_.ops().browse(&ref, 0, kDNSServiceInterfaceIndexAny, browse.type.c_str(),
                                                         "local.", &browse_reply, &browse);
    if (error != kDNSServiceErr_NoError) {
        // The responder is away (or refuses for now): try again, quietly.
        loop_.at(ServiceLoop::Clock::now() + retry_period, browse.id, [this, &browse] { start(browse); });
        return;
    }
    // A watch error here is a failure of the browse reference itself, handled by fail().
    browse.ref = loop_.watch(ref, [this, &browse](DNSServiceErrorType) { fail(browse); });
}

// Reported names are collected before the maps are cleared, so removed handlers run against an
// emptied browse. Cancelling first discards pending retries, timeouts and deferred ends that would
// otherwise touch cleared instances.
void Browser::fail(Browse& browse) {
    if (browse.ref) loop_.drop(browse.ref);
    browse.ref = 0;
    loop_.cancel(browse.id);
    std::vector<std::string> gone;
    for (auto& [full_name, instance] : browse.instances) {
        if (instance.resolve) loop_.drop(instance.resolve);
        if (instance.reported) gone.push_back(full_name);
    }
    browse.instances.clear();
    browse.waiting.clear();
    browse.resolving = 0;
    for (const auto& full_name : gone)
        if (browse.handlers.removed) browse.handlers.removed(full_name);
    loop_.at(ServiceLoop::Clock::now() + retry_period, browse.id, [this, &browse] { start(browse); });
}

void Browser::on_browse_reply(Browse& browse, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                              const char* name, const char* type, const char* domain) {
    if (error != kDNSServiceErr_NoError) {
        // Not from inside the reply: the reference is still being read.
        const std::uint64_t ref = browse.ref;
        // The captured ref makes a stale task do nothing once fail() or start() has replaced the
        // reference.
        loop_.at(ServiceLoop::Clock::now(), browse.id, [this, &browse, ref] {
            if (browse.ref == ref) fail(browse);
        });
        return;
    }
    if (!name || !type || !domain) return;
    char joined[kDNSServiceMaxDomainName] = {};
    // A name that cannot be joined is ignored.
    if (loop_.ops().construct_full_name(joined, name, type, domain) != 0) return;
    // The root dot makes keys match whichever way the library ends names.
    const std::string full_name = with_root_dot(joined);

    auto it = browse.instances.find(full_name);
    if (flags & kDNSServiceFlagsAdd) {
        if (it == browse.instances.end()) {
            // Once 1024 instances are held, new ones are ignored, but known ones still count
            // sightings.
            if (browse.instances.size() >= max_instances) return;
            it = browse.instances.emplace(full_name, Instance{}).first;
            Instance& instance = it->second;
            instance.name = name;
            instance.type = type;
            instance.domain = domain;
            instance.interface = interface;
            instance.waiting = true;
            browse.waiting.push_back(full_name);
        }
        ++it->second.sightings[interface];
        start_resolves(browse);
        return;
    }
    if (it == browse.instances.end()) return;
    Instance& instance = it->second;
    if (auto seen = instance.sightings.find(interface); seen != instance.sightings.end() && --seen->second <= 0)
        instance.sightings.erase(seen);
    // Still seen on another interface or protocol.
    if (!instance.sightings.empty()) return;
    // Read before the erase, which destroys the instance.
    const bool reported = instance.reported;
    // end_resolve also frees a slot and starts the next queued resolve.
    if (instance.resolve) end_resolve(browse, instance);
    if (instance.waiting) std::erase(browse.waiting, full_name);
    browse.instances.erase(full_name);
    if (reported && browse.handlers.removed) browse.handlers.removed(full_name);
    // The removal may have left a queued name behind a freed slot.
    start_resolves(browse);
}

void Browser::start_resolves(Browse& browse) {
    while (browse.resolving < max_resolves && !browse.waiting.empty()) {
        const std::string full_name = std::move(browse.waiting.front());
        browse.waiting.pop_front();
        const auto it = browse.instances.find(full_name);
        if (it == browse.instances.end()) continue;
        Instance& instance = it->second;
        instance.waiting = false;
        // The context is made before the call because the resolve keeps its pointer until
        // end_resolve resets it.
        instance.context = std::make_unique<Instance::Context>(Instance::Context{this, &browse, full_name});
        DNSServiceRef ref = nullptr;
        const DNSServiceErrorType error =
            loop_.ops().resolve(&ref, 0, instance.interface, instance.name.c_str(), instance.type.c_str(),
                                instance.domain.c_str(), &resolve_reply, instance.context.get());
        if (error != kDNSServiceErr_NoError) {
            instance.context.reset();  // stays unreported, as one whose resolve timed out
            continue;
        }
        const std::uint64_t id = loop_.watch(ref, [this, &browse, full_name](DNSServiceErrorType) {
            // A failing resolve socket is treated as an error answer, which schedules the end of
            // the resolve.
            on_resolved(browse, full_name, kDNSServiceErr_Unknown);
        });
        instance.resolve = id;
        ++browse.resolving;
        // The id check stops an old timer from ending a newer resolve of the same name, made after
        // a remove and re-add.
        loop_.at(ServiceLoop::Clock::now() + resolve_timeout, browse.id, [this, &browse, full_name, id] {
            const auto found = browse.instances.find(full_name);
            if (found != browse.instances.end() && found->second.resolve == id) end_resolve(browse, found->second);
        });
    }
}

// Callers check instance.resolve first, because resolving is lowered unconditionally.
void Browser::end_resolve(Browse& browse, Instance& instance) {
    loop_.drop(instance.resolve);
    instance.resolve = 0;
    instance.context.reset();
    --browse.resolving;
    start_resolves(browse);
}

void Browser::on_resolved(Browse& browse, const std::string& full_name, DNSServiceErrorType error) {
    const auto it = browse.instances.find(full_name);
    // Answers for names no longer followed, or already ended, are ignored.
    if (it == browse.instances.end() || !it->second.resolve) return;
    Instance& instance = it->second;
    // An error ends the resolve without reporting, so the instance stays unreported.
    if (error == kDNSServiceErr_NoError && !instance.reported) {
        instance.reported = true;
        if (browse.handlers.resolved) browse.handlers.resolved(full_name);
    }
    // One answer is all we need; the reference goes once its reply is read.
    const std::uint64_t id = instance.resolve;
    loop_.at(ServiceLoop::Clock::now(), browse.id, [this, &browse, full_name, id] {
        const auto found = browse.instances.find(full_name);
        if (found != browse.instances.end() && found->second.resolve == id) end_resolve(browse, found->second);
    });
}

// Static trampoline: the context is the Browse passed in start().
void Browser::browse_reply(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                           const char* name, const char* type, const char* domain, void* context) {
    auto& browse = *static_cast<Browse*>(context);
    browse.owner->on_browse_reply(browse, flags, interface, error, name, type, domain);
}

void Browser::resolve_reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType error, const char*,
                            const char*, uint16_t, uint16_t, const unsigned char*, void* context) {
    // The context stays valid until end_resolve, which drops the reference before resetting it.
    const auto& resolving = *static_cast<Instance::Context*>(context);
    resolving.owner->on_resolved(*resolving.browse, resolving.full_name, error);
}

}  // namespace vantrel::platform::dnssd
