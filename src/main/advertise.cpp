#include "main/advertise.hpp"

#include <cstdint>

namespace vantrel {

std::unique_ptr<platform::MdnsRegistration> advertise(platform::Mdns& mdns, std::uint16_t port) {
    const platform::ServiceDescription service{
        .instance = "vantrel",
        .type = "_http._tcp",
        .host_name = std::string(advertised_host_name),
        .port = port,
        .txt = {{"path", "/"}},
    };
    auto registration = mdns.advertise(service);
    // Best effort: the session goes on unadvertised, and nothing is reported.
    if (!registration) return nullptr;
    return std::move(*registration);
}

}  // namespace vantrel
