#include "platform/net/interface_walk.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

using namespace vantrel::platform::net;

namespace {

std::string ipv6(const char* text) {
    unsigned char raw[16] = {};
    EXPECT_EQ(inet_pton(AF_INET6, text, raw), 1) << text;
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

// A Mac lists link-local addresses with the interface's index inside them; the
// text in the panel and the AAAA records must carry the address the network knows.
TEST(InterfaceWalk, LinkLocalAddressesLoseTheInterfaceIndexOthersStayAsTheyAre) {
    struct Case {
        const char* listed;
        const char* expected;
    };
    for (const Case c : {
             Case{"fe80:5::1c2a:3bff:fe4d:5e6f", "fe80::1c2a:3bff:fe4d:5e6f"},  // en0 as index 5
             Case{"fe80:1::1", "fe80::1"},                                     // lo0
             Case{"febf:ffff::1", "febf::1"},                                  // the top of fe80::/10
             Case{"fe80::1", "fe80::1"},                                       // as Linux lists it
             Case{"fec0:5::1", "fec0:5::1"},                                   // outside fe80::/10
             Case{"2001:db8:5::1", "2001:db8:5::1"},
             Case{"::1", "::1"},
         }) {
        std::string bytes = ipv6(c.listed);
        clear_embedded_scope(bytes);
        EXPECT_EQ(address_text(false, bytes), c.expected) << c.listed;
    }
}

TEST(InterfaceWalk, AddressTextNeedsTheFamilysLength) {
    EXPECT_EQ(address_text(true, std::string("\xc0\xa8\x01\x14", 4)), "192.168.1.20");
    EXPECT_EQ(address_text(true, std::string(16, '\0')), "");
    EXPECT_EQ(address_text(false, std::string(4, '\0')), "");
    std::string shorter = "\xfe\x80";
    clear_embedded_scope(shorter);  // not an IPv6 address: left alone
    EXPECT_EQ(shorter, "\xfe\x80");
}

TEST(InterfaceWalk, LoopbackIsListedUpAndLoopback) {
    auto walked = walk_interface_addresses();
    ASSERT_TRUE(walked.has_value()) << walked.error();
    bool seen = false;
    for (const auto& a : *walked) {
        if (a.ipv4 && address_text(true, a.bytes) == "127.0.0.1") {
            seen = true;
            EXPECT_TRUE(a.up);
            EXPECT_TRUE(a.loopback);
        }
    }
    EXPECT_TRUE(seen);
}

}  // namespace
