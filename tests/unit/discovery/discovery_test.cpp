/*
 * Tests display_name, which turns an mDNS service instance name into the name shown to users. It
 * also tests Discovery, which browses five service types through an mDNS interface and keeps one
 * list of devices by shown name and kind. The fixture starts a Discovery on a fake responder,
 * feeds it resolve and remove events for instances named label.type.local., and reads list_devices
 * back. The tests pin the list's merging, sorting, letter-case and empty-name rules and the
 * lifetime of its browses.
 */
#include "discovery/discovery.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_mdns.hpp"

using namespace vantrel;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

TEST(DisplayName, FollowsTheNamingRules) {
    struct Case {
        const char* full_name;
        const char* name;
    };
    // display_name keeps what comes before the first "._" and turns each \032 and each
    // backslash-space into a space. Every other escape is left as written.
    const Case cases[] = {
        {"Jane\\032Doe\\032iPad._companion-link._tcp.local.", "Jane Doe iPad"},
        {"Living\\ Room._googlecast._tcp.local.", "Living Room"},
        {"Den TV._androidtvremote2._tcp.local.", "Den TV"},
        {"NoServicePart", "NoServicePart"},  // no "._": the whole name
        {"._airplay._tcp.local.", ""},        // nothing before "._"
        {"", ""},
        {"A._b._c.local.", "A"},  // cut at the first "._"
        {"Kitchen\\.Speaker._airplay._tcp.local.", "Kitchen\\.Speaker"},  // other escapes stay
        {"Back\\\\slash._airplay._tcp.local.", "Back\\\\slash"},
        {"\\032Padded\\032._airplay._tcp.local.", " Padded "},  // spaces are kept
        {"MiXeD cAsE._airplay._tcp.local.", "MiXeD cAsE"},
        {"Caf\xc3\xa9._airplay._tcp.local.", "Caf\xc3\xa9"},
        // The two replacements run in turn: an escaped backslash before "032"
        // leaves a backslash-space after the first, which the second takes too.
        {"a\\\\032b._airplay._tcp.local.", "a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_name(c.full_name), c.name) << c.full_name;
}

class DiscoveryTest : public testing::Test {
protected:
    fakes::FakeMdns mdns;
    std::shared_ptr<Discovery> discovery = Discovery::start(mdns);

    // The fake returns false for a type that no Discovery browses, which fails the test.
    void resolve(const std::string& type, const std::string& label) {
        ASSERT_TRUE(mdns.resolve(type, label + "." + type + ".local.")) << type << " not browsed";
    }
    void remove(const std::string& type, const std::string& label) {
        ASSERT_TRUE(mdns.remove(type, label + "." + type + ".local.")) << type << " not browsed";
    }
};

TEST_F(DiscoveryTest, BrowsesTheFiveTypes) {
    EXPECT_THAT(mdns.browsed_types(),
                testing::UnorderedElementsAre("_companion-link._tcp", "_rdlink._tcp", "_airplay._tcp",
                                              "_googlecast._tcp", "_androidtvremote2._tcp"));
}

TEST_F(DiscoveryTest, EmptyWithoutTraffic) { EXPECT_THAT(discovery->list_devices(), IsEmpty()); }

// _rdlink, _airplay and _companion-link give the kind apple; _googlecast and _androidtvremote2
// give android.
TEST_F(DiscoveryTest, KindFollowsTheServiceType) {
    resolve("_rdlink._tcp", "Mac");
    resolve("_googlecast._tcp", "Living\\032Room");
    resolve("_androidtvremote2._tcp", "Den\\032TV");
    EXPECT_THAT(discovery->list_devices(),
                ElementsAre(Device{"Den TV", "android"}, Device{"Living Room", "android"}, Device{"Mac", "apple"}));
}

// Byte order puts uppercase before lowercase and a prefix before its longer names: Bet, Beta, Zed,
// alpha.
TEST_F(DiscoveryTest, SortsByteWise) {
    resolve("_airplay._tcp", "alpha");
    resolve("_airplay._tcp", "Zed");
    resolve("_airplay._tcp", "Beta");
    resolve("_airplay._tcp", "Bet");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"Bet", "apple"}, Device{"Beta", "apple"},
                                                       Device{"Zed", "apple"}, Device{"alpha", "apple"}));
}

TEST_F(DiscoveryTest, NonAsciiSortsAfterAscii) {
    resolve("_airplay._tcp", "\xc3\x89mile");  // "Émile": bytes above 0x7f
    resolve("_airplay._tcp", "zed");
    EXPECT_THAT(discovery->list_devices(),
                ElementsAre(Device{"zed", "apple"}, Device{"\xc3\x89mile", "apple"}));
}

// An entry is kept per type and instance. The shown name stays listed while any entry with that
// name remains.
TEST_F(DiscoveryTest, OneDeviceUnderTwoTypesIsListedOnceUntilBothAreGone) {
    resolve("_companion-link._tcp", "Jane\\032iPad");
    resolve("_airplay._tcp", "Jane\\032iPad");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"Jane iPad", "apple"}));

    remove("_airplay._tcp", "Jane\\032iPad");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"Jane iPad", "apple"}));

    remove("_companion-link._tcp", "Jane\\032iPad");
    EXPECT_THAT(discovery->list_devices(), IsEmpty());
}

TEST_F(DiscoveryTest, SameNameWithDifferentKindsIsListedOnce) {
    resolve("_airplay._tcp", "Screen");
    resolve("_googlecast._tcp", "Screen");
    const auto devices = discovery->list_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Screen");
    // Which kind wins for a shared name is not pinned, only that it is one of the two.
    EXPECT_THAT(devices[0].kind, testing::AnyOf("apple", "android"));
}

TEST_F(DiscoveryTest, EscapedAndPlainSpellingsOfOneNameMerge) {
    resolve("_googlecast._tcp", "Living\\ Room");
    resolve("_airplay._tcp", "Living\\032Room");
    EXPECT_THAT(discovery->list_devices(), testing::SizeIs(1));
}

TEST_F(DiscoveryTest, NamesDifferingInLetterCaseAreSeparate) {
    resolve("_airplay._tcp", "ipad");
    resolve("_airplay._tcp", "iPad");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"iPad", "apple"}, Device{"ipad", "apple"}));

    // Removal matches the instance name exactly, letter case included.
    remove("_airplay._tcp", "IPAD");  // no such instance: nothing changes
    remove("_airplay._tcp", "ipad");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"iPad", "apple"}));
}

// A second resolve of the same type and instance replaces the first rather than adding a second
// entry, so one removal empties the list.
TEST_F(DiscoveryTest, ResolvingAgainReplacesTheEntry) {
    resolve("_airplay._tcp", "TV");
    resolve("_airplay._tcp", "TV");
    remove("_airplay._tcp", "TV");  // one removal ends the one entry
    EXPECT_THAT(discovery->list_devices(), IsEmpty());
}

TEST_F(DiscoveryTest, EmptyNamesAreIgnored) {
    // The label here is empty, so display_name gives an empty string and nothing is listed.
    ASSERT_TRUE(mdns.resolve("_airplay._tcp", "._airplay._tcp.local."));
    EXPECT_THAT(discovery->list_devices(), IsEmpty());
}

TEST_F(DiscoveryTest, RemovingAnUnknownInstanceIsHarmless) {
    resolve("_airplay._tcp", "TV");
    remove("_airplay._tcp", "Radio");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"TV", "apple"}));
}

// list_devices returns a snapshot that later events do not change.
TEST_F(DiscoveryTest, ListIsACopy) {
    resolve("_airplay._tcp", "TV");
    const auto before = discovery->list_devices();
    remove("_airplay._tcp", "TV");
    EXPECT_THAT(before, ElementsAre(Device{"TV", "apple"}));
}

TEST_F(DiscoveryTest, ReleasingDiscoveryStopsTheBrowses) {
    discovery.reset();
    EXPECT_THAT(mdns.browsed_types(), IsEmpty());
}

// Both discoveries receive the resolve. Destroying the second must end only its own browses.
TEST_F(DiscoveryTest, TwoDiscoveriesOnOneResponderKeepTheirBrowsesApart) {
    auto second = Discovery::start(mdns);
    resolve("_airplay._tcp", "TV");
    EXPECT_THAT(second->list_devices(), ElementsAre(Device{"TV", "apple"}));
    second.reset();  // the first one's browses go on
    resolve("_googlecast._tcp", "Den");
    EXPECT_THAT(discovery->list_devices(), ElementsAre(Device{"Den", "android"}, Device{"TV", "apple"}));
}

// Failing browses still yield a Discovery; its list simply stays empty.
TEST(DiscoveryStart, BrowseFailuresLeaveAnEmptyList) {
    fakes::FakeMdns mdns;
    mdns.fail_browse("no responder");
    auto discovery = Discovery::start(mdns);
    ASSERT_NE(discovery, nullptr);
    EXPECT_THAT(discovery->list_devices(), IsEmpty());
}

}  // namespace
