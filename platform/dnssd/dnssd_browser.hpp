// Browsing on one loop: per service type a browse reference, re-made while the
// responder is away, and one resolve per instance, bounded in number and time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/mdns.hpp"
#include "service_loop.hpp"

namespace vantrel::platform::dnssd {

class Browser : public std::enable_shared_from_this<Browser> {
public:
    // Instances one browse follows; more are ignored until some go away.
    static constexpr std::size_t max_instances = 1024;
    // Resolves at once per browse (each is a connection to the responder);
    // the others wait their turn.
    static constexpr std::size_t max_resolves = 8;
    static constexpr auto resolve_timeout = std::chrono::seconds(10);
    static constexpr auto retry_period = std::chrono::seconds(1);

    // nullptr when the loop's thread cannot be made.
    static std::shared_ptr<Browser> create(const Ops& ops);
    ~Browser();

    std::unique_ptr<MdnsBrowse> browse(const std::string& service_type, BrowseHandlers handlers);

private:
    struct Instance;
    struct Browse;
    class Handle;

    explicit Browser(const Ops& ops);
    void stop_browse(std::uint64_t id);

    // With the loop's lock held.
    void start(Browse& browse);
    void fail(Browse& browse);  // reports every resolved instance removed, retries later
    void on_browse_reply(Browse& browse, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                         const char* name, const char* type, const char* domain);
    void start_resolves(Browse& browse);
    void end_resolve(Browse& browse, Instance& instance);
    void on_resolved(Browse& browse, const std::string& full_name, DNSServiceErrorType error);

    static void browse_reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                             const char*, void*);
    static void resolve_reply(DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType, const char*, const char*,
                              uint16_t, uint16_t, const unsigned char*, void*);

    ServiceLoop loop_;
    std::map<std::uint64_t, std::unique_ptr<Browse>> browses_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vantrel::platform::dnssd
