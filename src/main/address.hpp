// The connection address: the host address for the connection mode, the URL
// with the token, and its QR code as SVG.
#pragma once

#include <string>
#include <string_view>

#include "main/settings.hpp"
#include "platform/network_interfaces.hpp"

namespace vantrel {

// Stands in the URL when no interface address qualifies.
inline constexpr std::string_view loopback_host_name = "localhost";

// The address for the mode (the cable rule, which asks the system which
// interface names a tethered tablet takes, with fallback; or the non-loopback
// rule); never empty.
std::string choose_address(ConnectionMode mode, platform::NetworkInterfaces& interfaces);
// http://ADDRESS:PORT/?t=TOKEN[&res=std]
std::string build_url(std::string_view address, std::uint16_t port, std::string_view token, Resolution resolution);
// The QR code as SVG text, or empty when the URL does not fit a symbol.
std::string qr_svg(std::string_view url);

}  // namespace vantrel
