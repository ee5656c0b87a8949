// Service types and TXT records as the dns_sd backend checks and builds them.
#include <gtest/gtest.h>

#include "platform/dnssd/dnssd_names.hpp"

using namespace vantrel::platform::dnssd;

namespace {

// Each case pairs a service type with whether is_service_type accepts it. The accepted cases allow
// a trailing dot and a hyphen inside the label. The refused cases cover a missing leading
// underscore, a missing protocol, a protocol other than _tcp or _udp, an empty label, a hyphen at
// either end, an all-digit label, a space, and the empty string.
TEST(DnssdNames, ServiceTypes) {
    const struct {
        const char* type;
        bool valid;
    } cases[] = {
        {"_http._tcp", true},           {"_http._tcp.", true},        {"_airplay._udp", true},
        {"_androidtvremote2._tcp", true}, {"_a-b._tcp", true},        {"http._tcp", false},
        {"_http", false},               {"_http._sctp", false},       {"_._tcp", false},
        {"_-http._tcp", false},         {"_http-._tcp", false},       {"_123._tcp", false},
        {"_ht tp._tcp", false},         {"not a type", false},        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_service_type(c.type), c.valid) << c.type;
    // The underscore plus 62 letters makes a 63-byte label, which is accepted. Adding one more
    // letter makes 64 bytes, which is refused.
    EXPECT_TRUE(is_service_type("_" + std::string(62, 'a') + "._tcp"));
    EXPECT_FALSE(is_service_type("_" + std::string(63, 'a') + "._tcp"));
}

TEST(DnssdNames, TxtRecordBytes) {
    // Each TXT string is one length byte followed by key=value. "path=/" is 6 bytes, hence the
    // leading \x06.
    EXPECT_EQ(txt_record({{"path", "/"}}).value(), std::string("\x06path=/"));
    // An empty value keeps its '=', so "a=" is 2 bytes. The literal is split after each escape so
    // that \x03 is not read together with the following 'b' as one hex escape.
    EXPECT_EQ(txt_record({{"a", ""}, {"b", "2"}}).value(), std::string("\x02" "a=\x03" "b=2"));
    // A record with no property is one empty string, as DNS requires.
    EXPECT_EQ(txt_record({}).value(), std::string(1, '\0'));
    // "k=" plus 253 bytes is 255, the most one length byte can count. With its prefix the record
    // is 256 bytes.
    EXPECT_EQ(txt_record({{"k", std::string(253, 'x')}}).value().size(), 256u);
}

TEST(DnssdNames, TxtRecordRefusals) {
    // The refused sets are: an empty key, a key holding '=', a key with a space, a key with bytes
    // outside ASCII, one property of 256 bytes, and 300 properties of 253 bytes each. The last set
    // totals 75900 bytes, more than the 16-bit TXT length a registration takes.
    const std::vector<std::pair<std::string, std::string>> refused[] = {
        {{"", "x"}},
        {{"a=b", "x"}},
        {{"sp ace", "x"}},
        {{"caf\xc3\xa9", "x"}},
        {{"k", std::string(254, 'x')}},
        std::vector<std::pair<std::string, std::string>>(300, {"k", std::string(250, 'x')}),
    };
    // The streamed key names the failing case; for the 300-property case, front() gives "k".
    for (const auto& txt : refused) EXPECT_FALSE(txt_record(txt).has_value()) << txt.front().first;
}

TEST(DnssdNames, FullNamesEndWithTheRootDot) {
    // The root dot is added only when missing, and an empty name stays empty.
    EXPECT_EQ(with_root_dot("a._http._tcp.local"), "a._http._tcp.local.");
    EXPECT_EQ(with_root_dot("a._http._tcp.local."), "a._http._tcp.local.");
    EXPECT_EQ(with_root_dot(""), "");
}

}  // namespace
