// Cable mode on a Mac: which interface is a tablet on a cable, from the kinds
// of link SystemConfiguration lists, on laptops and desktop Macs alike.
#include <gtest/gtest.h>

#include "fakes/fake_network_interfaces.hpp"
#include "main/address.hpp"
#include "platform/macos/mac_network_interfaces.hpp"
#include "recording_system_configuration.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingSystemConfiguration;
constexpr auto ethernet = LinkKind::ethernet;
constexpr auto wifi = LinkKind::wifi;
constexpr auto other = LinkKind::other;

// A Mac mini, Studio or iMac: the built-in Ethernet port is en0, Wi-Fi en1.
const std::vector<NetworkLink> mac_mini{{"en0", ethernet}, {"en1", wifi}};
// A MacBook: Wi-Fi is en0; an iPad tethered over USB came up as en5; the
// Thunderbolt ports are Ethernet-type members of the Thunderbolt Bridge.
const std::vector<NetworkLink> macbook_with_ipad{
    {"en0", wifi}, {"en1", ethernet}, {"en2", ethernet}, {"bridge0", other}, {"en5", ethernet}, {"awdl0", other}};
// A Mac Studio whose Wi-Fi came up as en2 and with a USB Ethernet tablet at en7.
const std::vector<NetworkLink> studio_with_tablet{{"en0", ethernet}, {"en2", wifi}, {"en7", ethernet}};

TEST(MacCableRule, TakesOnlyLinksToATabletOnEveryKindOfMac) {
    struct Case {
        const char* mac;
        std::optional<std::vector<NetworkLink>> links;
        const char* name;
        bool cable;
    };
    const Case cases[] = {
        {"Mac mini: built-in Ethernet", mac_mini, "en0", false},
        {"Mac mini: Wi-Fi on en1", mac_mini, "en1", false},
        {"MacBook: Wi-Fi", macbook_with_ipad, "en0", false},
        {"MacBook: iPad over USB", macbook_with_ipad, "en5", true},
        {"MacBook: Thunderbolt Bridge", macbook_with_ipad, "bridge0", true},
        {"MacBook: peer-to-peer Wi-Fi", macbook_with_ipad, "awdl0", false},
        {"Studio: Wi-Fi on en2", studio_with_tablet, "en2", false},
        {"Studio: tablet on en7", studio_with_tablet, "en7", true},
        {"Studio: built-in Ethernet", studio_with_tablet, "en0", false},
        // A bridge is the Thunderbolt Bridge whether or not the list has it.
        {"bridge the list lacks", mac_mini, "bridge0", true},
        // What the system does not list, or no list at all: the names decide.
        {"interface the list lacks", mac_mini, "en6", true},
        {"no list: en0", std::nullopt, "en0", false},
        {"no list: en3", std::nullopt, "en3", true},
        {"no list: VPN", std::nullopt, "utun3", false},
    };
    for (const auto& c : cases) {
        RecordingSystemConfiguration system;
        system.set(c.links);
        MacNetworkInterfaces interfaces(std::make_unique<fakes::FakeNetworkInterfaces>(), system.ops());
        EXPECT_EQ(interfaces.is_tethering_interface(c.name), c.cable) << c.mac << " (" << c.name << ")";
    }
}

TEST(MacCableRule, TheCableAddressIsTheTabletsAndADesktopMacWithoutOneHasNone) {
    struct Case {
        const char* mac;
        std::vector<NetworkLink> links;
        std::vector<InterfaceAddress> addresses;
        std::optional<std::string> cable;
    };
    const Case cases[] = {
        {"Mac mini on Ethernet and Wi-Fi",
         mac_mini,
         {{"lo0", "127.0.0.1", true, true}, {"en0", "192.168.1.20", true}, {"en1", "192.168.1.21", true}},
         std::nullopt},
        {"MacBook with an iPad on USB",
         macbook_with_ipad,
         {{"en0", "192.168.1.30", true}, {"en5", "172.20.10.2", true}},
         "172.20.10.2"},
        {"Studio with a tablet on USB, Wi-Fi listed first",
         studio_with_tablet,
         {{"en2", "192.168.1.40", true}, {"en0", "10.0.0.4", true}, {"en7", "192.168.42.129", true}},
         "192.168.42.129"},
    };
    for (const auto& c : cases) {
        RecordingSystemConfiguration system;
        system.set(c.links);
        MacNetworkInterfaces interfaces(std::make_unique<fakes::FakeNetworkInterfaces>(c.addresses), system.ops());
        EXPECT_EQ(cable_address(interfaces), c.cable) << c.mac;
    }
}

TEST(MacCableRule, ATabletPluggedInWhileRunningIsFoundAtTheNextLook) {
    RecordingSystemConfiguration system;
    system.set(std::vector<NetworkLink>{{"en0", wifi}});
    auto listing = std::make_unique<fakes::FakeNetworkInterfaces>(
        std::vector<InterfaceAddress>{{"en0", "192.168.1.30", true}});
    auto* addresses = listing.get();
    MacNetworkInterfaces interfaces(std::move(listing), system.ops());
    EXPECT_EQ(cable_address(interfaces), std::nullopt);

    system.set(std::vector<NetworkLink>{{"en0", wifi}, {"en6", ethernet}});
    addresses->set({{"en0", "192.168.1.30", true}, {"en6", "172.20.10.3", true}});
    EXPECT_EQ(cable_address(interfaces), "172.20.10.3");
}

}  // namespace
}  // namespace vantrel::platform::macos
