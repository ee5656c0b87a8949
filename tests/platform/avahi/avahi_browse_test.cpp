// Discovery on the real responder: services announced with avahi-publish in
// the test namespace, seen through the Avahi backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "avahi_test_support.hpp"
#include "discovery/discovery.hpp"
#include "platform/linux/avahi/avahi_mdns.hpp"

using namespace vantrel;
using namespace vantrel::testing_avahi;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Each test announces names of its own: the daemon is shared by the program.
class AvahiDiscovery : public testing::Test {
protected:
    platform::AvahiMdns mdns;
    std::shared_ptr<Discovery> discovery = Discovery::start(mdns);

    bool lists(const std::vector<Device>& expected) {
        return eventually([&] { return discovery->list_devices() == expected; });
    }
    std::vector<Device> now() { return discovery->list_devices(); }
};

TEST_F(AvahiDiscovery, OneNameUnderTwoTypesIsListedOnceUntilBothAreGone) {
    Publisher companion("Tablet One", "_companion-link._tcp");
    Publisher airplay("Tablet One", "_airplay._tcp");
    // Both entries are in the map once each is resolved; the list shows one.
    ASSERT_TRUE(eventually([&] {
        return now() == std::vector<Device>{{"Tablet One", "apple"}} &&
               output_of("avahi-browse -prt _airplay._tcp").find("=;") != std::string::npos &&
               output_of("avahi-browse -prt _companion-link._tcp").find("=;") != std::string::npos;
    })) << testing::PrintToString(now());

    airplay.stop();
    ASSERT_TRUE(eventually([] { return output_of("avahi-browse -pt _airplay._tcp").find("Tablet") == std::string::npos; }));
    EXPECT_THAT(now(), ElementsAre(Device{"Tablet One", "apple"}));

    companion.stop();
    EXPECT_TRUE(lists({})) << testing::PrintToString(now());
}

TEST_F(AvahiDiscovery, SortsNamesByteWise) {
    Publisher alpha("alpha", "_googlecast._tcp");
    Publisher zed("Zed", "_androidtvremote2._tcp");
    Publisher beta("Beta", "_rdlink._tcp");
    EXPECT_TRUE(lists({{"Beta", "apple"}, {"Zed", "android"}, {"alpha", "android"}}))
        << testing::PrintToString(now());
}

TEST_F(AvahiDiscovery, EscapedSpacesShowAsSpaces) {
    Publisher tv("Living Room TV", "_googlecast._tcp");
    EXPECT_TRUE(lists({{"Living Room TV", "android"}})) << testing::PrintToString(now());
}

TEST_F(AvahiDiscovery, NamesDifferingOnlyInLetterCaseAreSeparate) {
    // One daemon refuses two instances of one type whose names differ only in
    // case (DNS names compare case-insensitively), so they use two types.
    Publisher lower("ipad", "_companion-link._tcp");
    Publisher upper("iPad", "_airplay._tcp");
    EXPECT_TRUE(lists({{"iPad", "apple"}, {"ipad", "apple"}})) << testing::PrintToString(now());
}

// The backend itself: full names as DNS-SD writes them, and removal events.
class Recorder {
public:
    platform::BrowseHandlers handlers() {
        return {.resolved = [this](const std::string& n) { add(resolved_, n); },
                .removed = [this](const std::string& n) { add(removed_, n); }};
    }
    std::set<std::string> resolved() const { return get(resolved_); }
    std::set<std::string> removed() const { return get(removed_); }

private:
    void add(std::set<std::string>& to, const std::string& name) {
        std::lock_guard lock(mutex_);
        to.insert(name);
    }
    std::set<std::string> get(const std::set<std::string>& from) const {
        std::lock_guard lock(mutex_);
        return from;
    }
    mutable std::mutex mutex_;
    std::set<std::string> resolved_, removed_;
};

TEST(AvahiBrowse, ReportsFullNamesEscapedAsDnsSdWritesThem) {
    platform::AvahiMdns mdns;
    Recorder events;
    auto browse = mdns.browse("_rdlink._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value()) << browse.error();

    const std::string full_name = "Jane\\032Doe\\.iPad\\\\2._rdlink._tcp.local.";
    Publisher publisher("Jane Doe.iPad\\2", "_rdlink._tcp");
    EXPECT_TRUE(eventually([&] { return events.resolved().contains(full_name); }))
        << testing::PrintToString(events.resolved());

    publisher.stop();
    EXPECT_TRUE(eventually([&] { return events.removed().contains(full_name); }))
        << testing::PrintToString(events.removed());
}

TEST(AvahiBrowse, DestroyedBrowseReportsNothingMore) {
    platform::AvahiMdns mdns;
    Recorder events;
    auto browse = mdns.browse("_airplay._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value()) << browse.error();
    browse->reset();
    Publisher publisher("After The Browse", "_airplay._tcp");
    ASSERT_TRUE(eventually([] { return output_of("avahi-browse -prt _airplay._tcp").find("After") != std::string::npos; }));
    EXPECT_THAT(events.resolved(), IsEmpty());
}

TEST(AvahiBrowse, RejectsAMalformedServiceType) {
    platform::AvahiMdns mdns;
    EXPECT_FALSE(mdns.browse("not a type", {}).has_value());
}

}  // namespace
