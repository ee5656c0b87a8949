/*
 * Picks the host address a tablet should use, builds the connection URL and renders it as a QR
 * code in SVG through libqrencode. Each address helper takes a fresh list from NetworkInterfaces
 * and returns the first qualifying IPv4 entry in the order that list gives. choose_address chains
 * the cable rule, the non-loopback rule and the fixed host name, so its result is never empty.
 * qr_svg goes through qr_modules and draws only the dark modules over a white square.
 */
#include "main/address.hpp"

#include <qrencode.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace vantrel {
namespace {

bool cable_candidate(const platform::NetworkInterfaces& interfaces, const platform::InterfaceAddress& entry) {
    // Loopback and 169.254 link-local prefixes are skipped even on a tethering interface. The
    // check is a plain text prefix match.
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

struct QrcodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};
using QrcodePtr = std::unique_ptr<QRcode, QrcodeFree>;

}  // namespace

std::optional<std::string> cable_address(platform::NetworkInterfaces& interfaces) {
    return first_cable_address(interfaces);
}

std::string choose_address(ConnectionMode mode, platform::NetworkInterfaces& interfaces) {
    if (mode == ConnectionMode::cable) {
        // Cable mode with no tethered address falls through to the non-loopback rule rather than
        // failing, listing the interfaces a second time.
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

QrModules qr_modules(std::string_view text) {
    // libqrencode takes the length as int, so longer text is refused before the cast.
    if (text.size() > std::size_t(std::numeric_limits<int>::max())) return {};
    // Level M exactly (the library never raises it), smallest fitting version (0), mask by
    // penalty. Byte mode keeps the text as it stands, case and any NUL byte included.
    const QrcodePtr qr(QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                         QR_ECLEVEL_M));
    // NULL with errno ERANGE (too long for version 40), EINVAL or ENOMEM: no code.
    if (!qr) return {};
    QrModules modules{qr->width, std::vector<bool>(std::size_t(qr->width) * std::size_t(qr->width))};
    for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = qr->data[i] & 1;  // bit 0: dark
    return modules;
}

std::string qr_svg(std::string_view url) {
    const QrModules qr = qr_modules(url);
    if (qr.size == 0) return {};

    const int n = qr.size;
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
    // Each dark module becomes its own closed square subpath in one path element. Light modules
    // emit nothing and are shown by the white rect beneath.
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
            if (qr.is_dark(col, row)) {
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
