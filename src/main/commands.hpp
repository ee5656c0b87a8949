// The session commands of the desktop window: connect, disconnect, status,
// and the device list; each takes the session lock for its whole run.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "main/app_state.hpp"
#include "main/settings.hpp"

namespace vantrel {

struct ConnectInfo {
    std::string url;
    std::string qr_svg;
    std::string pin;
    bool audio_ok = false;
};

struct Status {
    bool connected = false;
    std::uint32_t clients = 0;
    std::optional<std::string> url;
};

inline constexpr std::string_view error_already_connected = "already connected";
inline constexpr std::string_view error_permission_denied = "screen recording permission denied";
inline constexpr std::string_view error_input_permission_denied = "input permission denied";
inline constexpr std::string_view error_no_cable = "no cable found";

// The addresses the server listens on: empty (every one) for Wi-Fi; for the
// cable, the tethered link the URL names and the loopback address.
std::vector<boost::asio::ip::address_v4> listen_addresses(ConnectionMode mode, const std::string& url_address);

std::expected<ConnectInfo, std::string> connect_display(AppState& state, const AppServices& services,
                                                        const SessionConfig& config);
void disconnect_display(AppState& state);
Status get_status(AppState& state);
std::vector<Device> list_devices(const AppState& state);

// JSON texts as the page receives them (keys in the documented order).
std::string to_json(const ConnectInfo& info);
std::string to_json(const Status& status);
std::string to_json(const std::vector<Device>& devices);

}  // namespace vantrel
