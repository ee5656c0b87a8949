// Discovery on the real responder: services announced with avahi-publish in
// the test namespace, seen through each mDNS backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "avahi_test_support.hpp"
#include "discovery/discovery.hpp"
#include "mdns_backends.hpp"

using namespace vantrel;
using namespace vantrel::testing_avahi;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Each test announces names of its own: the daemon is shared by the program.
template <class Backend>
class MdnsDiscovery : public testing::Test {
protected:
    // Declared before `discovery` so the backend exists when Discovery::start is handed it, and,
    // since members are destroyed in reverse order, it outlives the discovery.
    typename Backend::Mdns mdns;
    std::shared_ptr<Discovery> discovery = Discovery::start(mdns);

    // Polls through `eventually` for up to 30 seconds until the list equals `expected` exactly,
    // order and kind included.
    bool lists(const std::vector<Device>& expected) {
        return eventually([&] { return discovery->list_devices() == expected; });
    }
    std::vector<Device> now() { return discovery->list_devices(); }
};
TYPED_TEST_SUITE(MdnsDiscovery, MdnsBackends, BackendName);

// Two announcements of one name under two types are expected to merge into one device, and the
// device stays listed until the last of them is withdrawn.
TYPED_TEST(MdnsDiscovery, OneNameUnderTwoTypesIsListedOnceUntilBothAreGone) {
    Publisher companion("Tablet One", "_companion-link._tcp");
    Publisher airplay("Tablet One", "_airplay._tcp");
    // Both entries are in the map once each is resolved; the list shows one.
    ASSERT_TRUE(eventually([&] {
        // The avahi-browse checks wait until the daemon itself shows each type resolved (parseable
        // lines starting with '='), so the single entry is seen with both services present, not
        // with only the first one found.
        return this->now() == std::vector<Device>{{"Tablet One", "apple"}} &&
               output_of("avahi-browse -prt _airplay._tcp").find("=;") != std::string::npos &&
               output_of("avahi-browse -prt _companion-link._tcp").find("=;") != std::string::npos;
    })) << testing::PrintToString(this->now());

    airplay.stop();
    // Waits until the daemon no longer lists the withdrawn service, so the next check sees the
    // state after its removal.
    ASSERT_TRUE(eventually([] { return output_of("avahi-browse -pt _airplay._tcp").find("Tablet") == std::string::npos; }));
    // The companion-link announcement alone still keeps the device listed.
    EXPECT_THAT(this->now(), ElementsAre(Device{"Tablet One", "apple"}));

    companion.stop();
    EXPECT_TRUE(this->lists({})) << testing::PrintToString(this->now());
}

// Byte-wise order puts capitals first: 'B' (0x42) < 'Z' (0x5A) < 'a' (0x61), so "alpha" sorts
// last.
TYPED_TEST(MdnsDiscovery, SortsNamesByteWise) {
    Publisher alpha("alpha", "_googlecast._tcp");
    Publisher zed("Zed", "_androidtvremote2._tcp");
    Publisher beta("Beta", "_rdlink._tcp");
    // The kind follows the type: googlecast and androidtvremote2 are expected as "android", rdlink
    // as "apple".
    EXPECT_TRUE(this->lists({{"Beta", "apple"}, {"Zed", "android"}, {"alpha", "android"}}))
        << testing::PrintToString(this->now());
}

// DNS-SD full names carry spaces escaped as \032; the list is expected to show the plain name.
TYPED_TEST(MdnsDiscovery, EscapedSpacesShowAsSpaces) {
    Publisher tv("Living Room TV", "_googlecast._tcp");
    EXPECT_TRUE(this->lists({{"Living Room TV", "android"}})) << testing::PrintToString(this->now());
}

TYPED_TEST(MdnsDiscovery, NamesDifferingOnlyInLetterCaseAreSeparate) {
    // One daemon refuses two instances of one type whose names differ only in
    // case (DNS names compare case-insensitively), so they use two types.
    Publisher lower("ipad", "_companion-link._tcp");
    Publisher upper("iPad", "_airplay._tcp");
    // "iPad" sorts before "ipad" because 'P' (0x50) is below 'p' (0x70).
    EXPECT_TRUE(this->lists({{"iPad", "apple"}, {"ipad", "apple"}})) << testing::PrintToString(this->now());
}

// The backend itself: full names as DNS-SD writes them, and removal events.
template <class Backend>
class BackendBrowse : public testing::Test {};
// Drives the backend's browse directly, below Discovery.
TYPED_TEST_SUITE(BackendBrowse, MdnsBackends, BackendName);

// Collects the names given to the browse handlers into sets, so a repeated event counts once; the
// mutex serialises handler calls against the test's reads.
class Recorder {
public:
    // The lambdas capture `this`, so the Recorder must outlive any browse holding these handlers;
    // the tests declare it before the browse for that reason.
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
    // Returns a copy taken under the lock, so the caller inspects it without holding the mutex.
    std::set<std::string> get(const std::set<std::string>& from) const {
        std::lock_guard lock(mutex_);
        return from;
    }
    mutable std::mutex mutex_;
    std::set<std::string> resolved_, removed_;
};

TYPED_TEST(BackendBrowse, ReportsFullNamesEscapedAsDnsSdWritesThem) {
    typename TypeParam::Mdns mdns;
    Recorder events;
    // The browse starts before the publisher, so the resolved event comes from a live
    // announcement.
    auto browse = mdns.browse("_rdlink._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value()) << browse.error();

    // "Jane Doe.iPad\2" escaped: the space becomes \032, the dot inside the instance becomes \.,
    // and the backslash becomes a doubled backslash, then the type and "local." follow.
    const std::string full_name = "Jane\\032Doe\\.iPad\\\\2._rdlink._tcp.local.";
    Publisher publisher("Jane Doe.iPad\\2", "_rdlink._tcp");
    EXPECT_TRUE(eventually([&] { return events.resolved().contains(full_name); }))
        << testing::PrintToString(events.resolved());

    // Stopping sends goodbyes; the removal must name the instance exactly as the resolve did.
    publisher.stop();
    EXPECT_TRUE(eventually([&] { return events.removed().contains(full_name); }))
        << testing::PrintToString(events.removed());
}

TYPED_TEST(BackendBrowse, DestroyedBrowseReportsNothingMore) {
    typename TypeParam::Mdns mdns;
    Recorder events;
    auto browse = mdns.browse("_airplay._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value()) << browse.error();
    // Destroys the browse before anything is published, so any later event would have come through
    // a dead handle.
    browse->reset();
    Publisher publisher("After The Browse", "_airplay._tcp");
    // Waits until the daemon itself sees the service, so a browse still running would have had
    // time to report it.
    ASSERT_TRUE(eventually([] { return output_of("avahi-browse -prt _airplay._tcp").find("After") != std::string::npos; }));
    EXPECT_THAT(events.resolved(), IsEmpty());
}

TYPED_TEST(BackendBrowse, RejectsAMalformedServiceType) {
    typename TypeParam::Mdns mdns;
    // Empty handlers are enough because the type is refused before any browse starts.
    EXPECT_FALSE(mdns.browse("not a type", {}).has_value());
}

}  // namespace
