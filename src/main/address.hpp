// The connection address: the host address for the connection mode, the URL
// with the token, and its QR code as SVG.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/settings.hpp"
#include "platform/network_interfaces.hpp"

namespace vantrel {

// Stands in the URL when no interface address qualifies.
inline constexpr std::string_view loopback_host_name = "localhost";

// The address for the mode (the cable rule, which asks the system which
// interface names a tethered tablet takes, with fallback; or the non-loopback
// rule); never empty.
std::string choose_address(ConnectionMode mode, platform::NetworkInterfaces& interfaces);
// The tethered link's address (the cable rule without a fallback), if a
// tablet is on a cable now.
std::optional<std::string> cable_address(platform::NetworkInterfaces& interfaces);
// http://ADDRESS:PORT/?t=TOKEN[&res=std]
std::string build_url(std::string_view address, std::uint16_t port, std::string_view token, Resolution resolution);
// The QR code as SVG text, or empty when the URL does not fit a symbol.
std::string qr_svg(std::string_view url);

// The QR code of a text, as modules: error correction level M exactly, the
// smallest version that fits, the text in byte mode as it stands. Size 0 when
// it cannot be encoded (too long for any version).
struct QrModules {
    int size = 0;            // modules per side
    std::vector<bool> dark;  // row by row
    bool is_dark(int x, int y) const {
        return x >= 0 && y >= 0 && x < size && y < size && dark[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
};
QrModules qr_modules(std::string_view text);

}  // namespace vantrel
