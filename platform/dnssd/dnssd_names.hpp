// What the backend checks and builds before it asks the responder: service
// types, the TXT record's wire form, full names. Pure, tested on every OS.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::platform::dnssd {

// "_name._tcp" or "_name._udp" (a trailing dot allowed): name of letters,
// digits and hyphens, with a letter, not starting or ending with a hyphen, and
// as long as a DNS label allows: devices announce names over the 15 letters
// that service names should keep to ("_androidtvremote2").
bool is_service_type(std::string_view type);

// The TXT record's bytes: one length-prefixed "key=value" per property. An
// error for a key that is empty, not printable ASCII or holds "=", an entry
// over 255 bytes or a record over 65535. No properties give the one empty
// string a TXT record needs.
std::expected<std::string, std::string> txt_record(const std::vector<std::pair<std::string, std::string>>& txt);

// The responder's full name with the root dot, whichever way its library ends it.
std::string with_root_dot(std::string name);

}  // namespace vantrel::platform::dnssd
