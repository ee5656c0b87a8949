// The session's service advertisement: "vantrel" as _http._tcp on port 47788.
#pragma once

#include <memory>
#include <string_view>

#include "platform/mdns.hpp"

namespace vantrel {

// The host name the advertisement uses and the PIN page shows.
inline constexpr std::string_view advertised_host_name = "vantrel.local";

// Registers the advertisement; nullptr when the responder is unavailable or refuses.
std::unique_ptr<platform::MdnsRegistration> advertise(platform::Mdns& mdns);

}  // namespace vantrel
