// The connection address: the host address for the connection mode, the URL
// with the token, and its QR code as SVG.
#pragma once

#include <string>
#include <string_view>

#include "platform/network_interfaces.hpp"

namespace vantrel {

// Stands in the URL when no interface address qualifies.
inline constexpr std::string_view loopback_host_name = "localhost";

// The address for the mode (cable rule with fallback, or the non-loopback rule); never empty.
std::string choose_address(std::string_view mode, platform::NetworkInterfaces& interfaces);
// http://ADDRESS:47788/?t=TOKEN[&res=std]
std::string build_url(std::string_view address, std::string_view token, std::string_view resolution);
// The QR code as SVG text, or empty when the URL does not fit a symbol.
std::string qr_svg(std::string_view url);

}  // namespace vantrel
