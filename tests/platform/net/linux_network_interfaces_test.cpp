/*
 * Checks the interface list against the running machine: a loopback entry, an address that parses
 * in its family for each entry on an interface the kernel knows, and agreement with what iproute2
 * prints. Each test takes a fresh instance and stops if the list is an error. Tethering names come
 * from a fixed table and need no system.
 */
#include "net/linux_network_interfaces.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

using vantrel::platform::InterfaceAddress;
using vantrel::platform::LinuxNetworkInterfaces;

namespace {

TEST(LinuxNetworkInterfaces, ListsTheLoopbackAddressAsLoopback) {
    LinuxNetworkInterfaces interfaces;
    auto entries = interfaces.list();
    ASSERT_TRUE(entries.has_value()) << entries.error();
    // Found by equality on the whole entry, so name, address text, the IPv4 flag and the loopback
    // flag must all match.
    const InterfaceAddress expected{"lo", "127.0.0.1", true, true};
    EXPECT_NE(std::find(entries->begin(), entries->end(), expected), entries->end());
}

TEST(LinuxNetworkInterfaces, EveryEntryIsAWellFormedAddressOfAnExistingInterface) {
    LinuxNetworkInterfaces interfaces;
    auto entries = interfaces.list();
    ASSERT_TRUE(entries.has_value()) << entries.error();
    for (const auto& e : *entries) {
        unsigned char raw[16];
        // Sixteen bytes hold either family; inet_pton returns 1 only for text that is well-formed
        // in that family.
        EXPECT_EQ(inet_pton(e.ipv4 ? AF_INET : AF_INET6, e.address.c_str(), raw), 1) << e.name << " " << e.address;
        // if_nametoindex returns 0 for a name the kernel does not know.
        EXPECT_NE(if_nametoindex(e.name.c_str()), 0u) << e.name;
        if (e.name == "lo") {
            EXPECT_TRUE(e.loopback) << e.address;
        }
        if (e.ipv4 && e.address.starts_with("127.")) {
            EXPECT_TRUE(e.loopback) << e.name;
        }
    }
}

// Every address that iproute2 reports (read over netlink, independently) is listed
// under its interface, with its family.
TEST(LinuxNetworkInterfaces, AgreesWithIproute2) {
    FILE* p = popen("ip -o addr show", "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << "ip -o addr show failed";

    LinuxNetworkInterfaces interfaces;
    auto entries = interfaces.list();
    ASSERT_TRUE(entries.has_value()) << entries.error();

    std::istringstream lines(out);
    std::string line;
    int seen = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string index, name, family, address;
        fields >> index >> name >> family >> address;
        if (family != "inet" && family != "inet6") continue;
        // A name such as "veth0@if5" becomes "veth0".
        name = name.substr(0, name.find('@'));
        address = address.substr(0, address.find('/'));
        // Only "lo" is expected as loopback, so an entry on any other interface must carry a false
        // loopback flag.
        const InterfaceAddress expected{name, address, family == "inet", name == "lo"};
        EXPECT_NE(std::find(entries->begin(), entries->end(), expected), entries->end()) << line;
        ++seen;
    }
    // Equal counts, with each of iproute2's addresses found, mean the list holds no extra entries
    // unless iproute2 printed duplicates.
    EXPECT_EQ(std::size_t(seen), entries->size());
}

}  // namespace

namespace {

TEST(LinuxNetworkInterfaces, TetheringNamesAreTheUsbAndSecondEthernetOnes) {
    const LinuxNetworkInterfaces interfaces;
    struct Case {
        const char* name;
        bool tethering;
    };
    const Case cases[] = {
        {"usb0", true},          {"usb12", true},          {"rndis0", true},         {"enx0a1b2c3d4e5f", true},
        {"enp0s20f0u1", true},   {"enp0s20u1c4i2", true},  {"ens1u2", true},         {"eth1", true},
        {"eth0", false},         {"enp3s0", false},        {"enp0s31f6", false},     {"wlan0", false},
        {"wlp2s0", false},       {"lo", false},            {"usb", false},           {"enx", false},
        {"docker0", false},      {"virbr0", false},        {"en0", false},           {"bridge0", false},
        {"ethernet", false},     {"Usb0", false},
    };
    // The table expects "Usb0", "usb" and "enx" to be rejected: the match is case-sensitive and a
    // bare prefix is not enough.
    for (const auto& c : cases) EXPECT_EQ(interfaces.is_tethering_interface(c.name), c.tethering) << c.name;
}

}  // namespace
