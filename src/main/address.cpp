#include "main/address.hpp"

#include <qrcodegen.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vantrel {
namespace {

bool cable_candidate(const platform::NetworkInterfaces& interfaces, const platform::InterfaceAddress& entry) {
    return entry.ipv4 && interfaces.is_tethering_interface(entry.name) && !entry.address.starts_with("127.") &&
           !entry.address.starts_with("169.254");
}

std::optional<std::string> first_non_loopback_ipv4(platform::NetworkInterfaces& interfaces) {
    auto entries = interfaces.list();
    if (!entries) return std::nullopt;
    for (const auto& e : *entries)
        if (e.ipv4 && !e.loopback) return e.address;
    return std::nullopt;
}

std::optional<std::string> first_cable_address(platform::NetworkInterfaces& interfaces) {
    auto entries = interfaces.list();
    if (!entries) return std::nullopt;
    for (const auto& e : *entries)
        if (cable_candidate(interfaces, e)) return e.address;
    return std::nullopt;
}

}  // namespace

std::string choose_address(ConnectionMode mode, platform::NetworkInterfaces& interfaces) {
    if (mode == ConnectionMode::cable) {
        if (auto address = first_cable_address(interfaces)) return *address;
    }
    if (auto address = first_non_loopback_ipv4(interfaces)) return *address;
    return std::string(loopback_host_name);
}

std::string build_url(std::string_view address, std::uint16_t port, std::string_view token, Resolution resolution) {
    std::string url = "http://";
    url += address;
    url += ':';
    url += std::to_string(port);
    url += "/?t=";
    url += token;
    if (resolution == Resolution::standard) url += "&res=std";
    return url;
}

std::string qr_svg(std::string_view url) {
    std::vector<qrcodegen::QrSegment> segments;
    if (url.find('\0') == std::string_view::npos) {
        segments = qrcodegen::QrSegment::makeSegments(std::string(url).c_str());
    } else {
        // The automatic segmentation reads a C string; a NUL byte can only travel as bytes.
        segments.push_back(qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(url.begin(), url.end())));
    }
    std::optional<qrcodegen::QrCode> qr;
    try {
        // Level M exactly (no raising of the level), smallest fitting version, mask by penalty.
        qr.emplace(qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false));
    } catch (const std::length_error&) {
        return {};
    }

    const int n = qr->getSize();
    // Sized as if a 4-module quiet zone surrounded the symbol; the zone itself is not drawn.
    const int s = std::max(1, (120 + (n + 8) - 1) / (n + 8));
    const std::string side = std::to_string(n * s);
    const std::string step = std::to_string(s);

    std::string svg;
    svg.reserve(std::size_t(n) * n * 16 + 512);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + side + "\" height=\"" + side +
           "\" viewBox=\"0 0 " + side + " " + side + "\" shape-rendering=\"crispEdges\">\n";
    svg += "<rect x=\"0\" y=\"0\" width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>\n";
    svg += "<path fill=\"#000\" d=\"";
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            if (qr->getModule(col, row)) {
                svg += 'M';
                svg += std::to_string(col * s);
                svg += ',';
                svg += std::to_string(row * s);
                svg += 'h' + step + 'v' + step + "h-" + step + 'z';
            }
    svg += "\"/>\n</svg>\n";
    return svg;
}

}  // namespace vantrel
