/*
 * Tests address selection and URL building for the connection link. choose_address is fed fake
 * interface listings through FakeNetworkInterfaces. It must return the chosen IPv4 address, or the
 * loopback host name when nothing qualifies or the listing fails. build_url then joins host, port,
 * token and an optional resolution hint. The mode reaches choose_address only through
 * connection_mode, so that function's exact-text parsing is exercised here as well.
 */
#include "main/address.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_network_interfaces.hpp"

using namespace vantrel;
using platform::InterfaceAddress;

namespace {

// Builds an IPv4 listing entry. The third field is the only difference from v6: true here and
// false there.
InterfaceAddress v4(std::string name, std::string address, bool loopback = false) {
    return {std::move(name), std::move(address), true, loopback};
}
InterfaceAddress v6(std::string name, std::string address, bool loopback = false) {
    return {std::move(name), std::move(address), false, loopback};
}

TEST(ChooseAddress, FollowsTheCableAndNonLoopbackRules) {
    struct Case {
        std::string name;
        std::string mode;
        std::vector<InterfaceAddress> entries;
        std::string expected;
    };
    // Read together, the cable cases expect a first pass that takes case-sensitive names starting
    // with "en" (other than exactly "en0") or "bridge", skipping 169.254 and 127 addresses. After
    // that comes a fallback to the first IPv4 entry not flagged loopback, link-local included.
    // Wifi goes straight to that fallback.
    const std::vector<Case> cases = {
        {"cable skips en0", "cable", {v4("en0", "192.168.1.20"), v4("en5", "172.20.10.2")}, "172.20.10.2"},
        {"cable falls back to en0", "cable", {v4("en0", "192.168.1.20"), v4("lo0", "127.0.0.1", true)}, "192.168.1.20"},
        {"cable link-local skipped, en0 first", "cable", {v4("en0", "192.168.1.20"), v4("en5", "169.254.12.7")},
         "192.168.1.20"},
        {"cable link-local skipped, fallback takes it", "cable",
         {v4("en5", "169.254.12.7"), v4("en0", "192.168.1.20")}, "169.254.12.7"},
        {"cable bridge after link-local bridge", "cable",
         {v4("bridge0", "169.254.3.1"), v4("bridge100", "192.168.2.1")}, "192.168.2.1"},
        {"cable bare bridge name", "cable", {v4("en0", "192.168.1.20"), v4("bridge", "10.3.3.3")}, "10.3.3.3"},
        {"cable short bridge prefix", "cable", {v4("en0", "192.168.1.20"), v4("bridg", "10.3.3.3")}, "192.168.1.20"},
        {"cable bare en name", "cable", {v4("en0", "192.168.1.20"), v4("en", "10.1.1.1")}, "10.1.1.1"},
        {"cable one-letter names never", "cable",
         {v4("e", "10.1.1.1"), v4("b", "10.2.2.2"), v4("en7", "172.20.10.2")}, "172.20.10.2"},
        {"cable en00 is not en0", "cable", {v4("en0", "192.168.1.20"), v4("en00", "10.4.4.4")}, "10.4.4.4"},
        {"cable case of the name counts", "cable", {v4("en0", "192.168.1.20"), v4("En5", "10.5.5.5")}, "192.168.1.20"},
        {"cable skips 127 addresses", "cable", {v4("en0", "192.168.1.20"), v4("en5", "127.0.0.2")}, "192.168.1.20"},
        {"cable IPv6 only", "cable", {v6("en5", "fe80::1"), v4("en0", "192.168.1.20")}, "192.168.1.20"},
        {"Cable uses the non-loopback rule", "Cable", {v4("en0", "192.168.1.20"), v4("en5", "172.20.10.2")},
         "192.168.1.20"},
        {"wifi first non-loopback IPv4", "wifi",
         {v4("lo0", "127.0.0.1", true), v6("en0", "fe80::1"), v4("en1", "10.0.0.5")}, "10.0.0.5"},
        {"wifi keeps link-local", "wifi", {v4("en0", "169.254.1.1"), v4("en1", "10.0.0.5")}, "169.254.1.1"},
        {"wifi skips loopback interfaces of any address", "wifi", {v4("lo", "10.9.9.9", true), v4("eth0", "10.0.0.5")},
         "10.0.0.5"},
        {"wifi no IPv4 outside loopback", "wifi", {v4("lo", "127.0.0.1", true), v6("eth0", "fe80::2")}, "localhost"},
        {"cable nothing at all", "cable", {}, "localhost"},
        {"wifi nothing at all", "wifi", {}, "localhost"},
    };
    // Each case gets a fresh fake, so no listing carries over into the next case.
    for (const auto& c : cases) {
        fakes::FakeNetworkInterfaces interfaces(c.entries);
        // connection_mode("Cable") yields wifi, which is why that case expects en0 instead of en5.
        EXPECT_EQ(choose_address(connection_mode(c.mode), interfaces), c.expected) << c.name;
    }
}

TEST(ChooseAddress, ListingFailureCountsAsEmpty) {
    for (std::string mode : {"cable", "wifi"}) {
        fakes::FakeNetworkInterfaces interfaces;
        // A failing listing must yield the same loopback name as an empty one, not an error.
        interfaces.fail_with("no listing");
        EXPECT_EQ(choose_address(connection_mode(mode), interfaces), std::string(loopback_host_name)) << mode;
    }
}

TEST(BuildUrl, CarriesTheTokenAndTheResolutionHint) {
    const std::string token = "ABCDEFGHJKLMNPQRSTUVWXYz";
    // Retina adds no hint; only standard appends "&res=std".
    EXPECT_EQ(build_url("192.168.1.20", 47788, token, resolution("retina")), "http://192.168.1.20:47788/?t=" + token);
    EXPECT_EQ(build_url("192.168.1.20", 47788, token, resolution("standard")), "http://192.168.1.20:47788/?t=" + token + "&res=std");
    // resolution matches exact text, so "Standard" falls back to retina and the URL carries no
    // hint.
    EXPECT_EQ(build_url("192.168.1.20", 47788, token, resolution("Standard")), "http://192.168.1.20:47788/?t=" + token);
    EXPECT_EQ(build_url("localhost", 47788, token, resolution("")), "http://localhost:47788/?t=" + token);
    // Dotted addresses of 7 to 15 characters give 48 to 56 characters.
    EXPECT_EQ(build_url("1.2.3.4", 47788, token, resolution("")).size(), 48u);
    EXPECT_EQ(build_url("255.255.255.255", 47788, token, resolution("")).size(), 56u);
    // The "&res=std" hint adds 8 more: 56 + 8 = 64.
    EXPECT_EQ(build_url("255.255.255.255", 47788, token, resolution("standard")).size(), 64u);
    // Another port stands in the URL as given.
    EXPECT_EQ(build_url("10.0.0.5", 51000, token, Resolution::retina), "http://10.0.0.5:51000/?t=" + token);
}

}  // namespace
