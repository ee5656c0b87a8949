// Multicast DNS: browsing service types and advertising one service, through
// the system's responder. Callbacks run on the responder library's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::platform {

struct BrowseHandlers {
    // An instance was resolved; full_name is DNS-SD's escaped form,
    // e.g. "Jane\\032Doe._companion-link._tcp.local.".
    std::function<void(const std::string& full_name)> resolved;
    // An instance went away (same full-name form).
    std::function<void(const std::string& full_name)> removed;
};

struct ServiceDescription {
    std::string instance;   // e.g. "vantrel"
    std::string type;       // e.g. "_http._tcp"
    std::string host_name;  // e.g. "vantrel.local"; addresses are those of the host's interfaces
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;  // key, value
};

// Keeps a browse running; destroying it stops the browse.
class MdnsBrowse {
public:
    virtual ~MdnsBrowse() = default;
};

// Keeps an advertisement alive; destroying it withdraws the service.
class MdnsRegistration {
public:
    virtual ~MdnsRegistration() = default;
};

class Mdns {
public:
    virtual ~Mdns() = default;
    // Browses a service type such as "_airplay._tcp"; keeps going (silently empty)
    // while the responder is away. An error only when browsing cannot be set up at all.
    virtual std::expected<std::unique_ptr<MdnsBrowse>, std::string> browse(const std::string& service_type,
                                                                            BrowseHandlers handlers) = 0;
    // Registers a service; an error when the responder is unavailable, refuses
    // the registration or reports a name collision.
    virtual std::expected<std::unique_ptr<MdnsRegistration>, std::string> advertise(
        const ServiceDescription& service) = 0;
};

}  // namespace vantrel::platform
