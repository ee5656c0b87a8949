/*
 * Validates service types and builds the TXT wire form and rooted names, without calling the
 * responder.
 */
#include "dnssd_names.hpp"

#include <algorithm>

namespace vantrel::platform::dnssd {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_service_type(std::string_view type) {
    // The dot goes first, so "_http._tcp." and "_http._tcp" both pass.
    if (type.ends_with('.')) type.remove_suffix(1);
    std::string_view protocol;
    if (type.ends_with("._tcp")) protocol = "._tcp";
    else if (type.ends_with("._udp")) protocol = "._udp";
    else return false;
    type.remove_suffix(protocol.size());
    if (!type.starts_with('_')) return false;
    type.remove_prefix(1);
    // With the underscore, 62 characters make a full 63-byte DNS label; "_androidtvremote2" has
    // 16.
    if (type.empty() || type.size() > 62 || type.front() == '-' || type.back() == '-') return false;
    bool letter = false;
    for (char c : type) {
        if (is_letter(c)) letter = true;
        else if (!is_digit(c) && c != '-') return false;
    }
    // Names of only digits and hyphens, such as "_123._tcp", are refused.
    return letter;
}

std::expected<std::string, std::string> txt_record(const std::vector<std::pair<std::string, std::string>>& txt) {
    std::string record;
    for (const auto& [key, value] : txt) {
        if (key.empty() || !std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7f && c != '='; }))
            return std::unexpected("not a TXT key: " + key);
        const std::size_t size = key.size() + 1 + value.size();
        if (size > 255) return std::unexpected("TXT property too long: " + key);
        // One length byte, safe since size is at most 255: key "v" and value "1" give the byte 3,
        // then "v=1".
        record += static_cast<char>(size);
        record += key;
        record += '=';
        record += value;
    }
    if (record.empty()) record.assign(1, '\0');
    if (record.size() > 65535) return std::unexpected("TXT record too long");
    return record;
}

std::string with_root_dot(std::string name) {
    if (!name.empty() && name.back() != '.') name += '.';
    return name;
}

}  // namespace vantrel::platform::dnssd
