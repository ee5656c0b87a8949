// The session's service advertisement: "vantrel" as _http._tcp on the server's port.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/mdns.hpp"

namespace vantrel {

// The host name the advertisement uses and the PIN page shows.
inline constexpr std::string_view advertised_host_name = "vantrel.local";

// Registers the advertisement; nullptr when the responder is unavailable or refuses.
std::unique_ptr<platform::MdnsRegistration> advertise(platform::Mdns& mdns, std::uint16_t port = 47788);

}  // namespace vantrel
