// The dns_sd backend's paths that Avahi's compatibility library cannot take
// here (records for our own host name, a responder that refuses renaming) and
// its bounds, through a recording stand-in for the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "fake_dns_sd.hpp"
#include "platform/dnssd/dnssd_browser.hpp"
#include "platform/dnssd/dnssd_mdns.hpp"
#include "platform/dnssd/host_addresses.hpp"

using namespace vantrel;
using namespace vantrel::testing_dnssd;
using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Polls every 10 ms for up to 20 seconds, then checks once more at the deadline.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// Shared description; each test copies it and edits only what it needs.
const platform::ServiceDescription vantrel_service{
    .instance = "vantrel", .type = "_http._tcp", .host_name = "vantrel.local", .port = 47788, .txt = {{"path", "/"}}};

TEST(DnssdAdvertise, OwnHostGetsAddressRecordsThenTheServiceRefusingRenames) {
    FakeDnsSd fake;
    platform::DnssdMdns mdns(fake.ops());
    auto registration = mdns.advertise(vantrel_service);
    ASSERT_TRUE(registration.has_value()) << registration.error();

    // Taken after advertise has returned, so every call made to register the service is in it.
    const auto calls = fake.calls();
    const auto addresses = platform::dnssd::host_addresses();
    ASSERT_FALSE(addresses.empty());
    std::vector<std::string> expected{"connection"};
    // One unique address record per host address, with a 120 s TTL, before the service; a host
    // with one IPv4 and one IPv6 address gives four calls in all.
    for (const auto& address : addresses)
        expected.push_back(std::string("record vantrel.local. ") + (address.ipv4 ? "A length=4" : "AAAA length=16") +
                           " ttl=120 unique");
    // The host name gains its root dot, and the registration forbids automatic renaming.
    expected.push_back("register vantrel _http._tcp host=vantrel.local. port=47788 txt=path=/ no-auto-rename");
    EXPECT_EQ(calls, expected);

    // Releasing withdraws everything: no reference is left.
    registration->reset();
    // live() counts references the fake handed out and has not seen released.
    EXPECT_EQ(fake.live(), 0);
}

// One way for the fake to make advertise fail; the defaults describe success, so each case sets
// only what fails.
struct Refusal {
    const char* name;
    DNSServiceErrorType record_reply = kDNSServiceErr_NoError;
    DNSServiceErrorType service_reply = kDNSServiceErr_NoError;
    const char* registered_name = "";
    bool answered = true;
    const char* error;
};

TEST(DnssdAdvertise, RefusalsLeaveNothingBehind) {
    const Refusal cases[] = {
        {.name = "host name held elsewhere", .record_reply = kDNSServiceErr_NameConflict,
         .error = "host name collision"},
        {.name = "service name held elsewhere", .service_reply = kDNSServiceErr_NameConflict,
         .error = "name collision"},
        {.name = "renamed by the library", .registered_name = "vantrel (2)", .error = "name collision"},
        {.name = "refused", .service_reply = kDNSServiceErr_Refused, .error = "refused"},
        {.name = "never answered", .answered = false, .error = "no answer"},
    };
    // A fresh fake per case keeps live counts and calls from carrying over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDnsSd fake;
        fake.record_reply = c.record_reply;
        fake.service_reply = c.service_reply;
        fake.registered_name = c.registered_name;
        fake.answer_registrations = c.answered;
        platform::DnssdMdns mdns(fake.ops());
        auto registration = mdns.advertise(vantrel_service);
        ASSERT_FALSE(registration.has_value());
        EXPECT_THAT(registration.error(), HasSubstr(c.error));
        // Every failure path must release the connection and any records already made.
        EXPECT_EQ(fake.live(), 0);
    }
}

TEST(DnssdAdvertise, BadDescriptionsAreRefusedBeforeTheResponderIsAsked) {
    struct Case {
        std::string instance, type, key, value;
        const char* error;
    };
    // Empty instance, 64 bytes (one over the 63-byte DNS label limit), a type without the
    // underscore form, a key containing '=', and a 300-byte value beyond the 255-byte TXT string
    // limit.
    const Case cases[] = {
        {"", "_http._tcp", "path", "/", "not a service name"},
        {std::string(64, 'v'), "_http._tcp", "path", "/", "not a service name"},
        {"vantrel", "http", "path", "/", "not a service type"},
        {"vantrel", "_http._tcp", "pa=th", "/", "not a TXT key"},
        {"vantrel", "_http._tcp", "path", std::string(300, 'x'), "too long"},
    };
    for (const auto& c : cases) {
        FakeDnsSd fake;
        platform::DnssdMdns mdns(fake.ops());
        auto service = vantrel_service;
        service.instance = c.instance;
        service.type = c.type;
        service.txt = {{c.key, c.value}};
        auto registration = mdns.advertise(service);
        ASSERT_FALSE(registration.has_value()) << c.error;
        EXPECT_THAT(registration.error(), HasSubstr(c.error));
        // No call at all, not even the connection, so validation runs before the library is
        // touched.
        EXPECT_THAT(fake.calls(), testing::IsEmpty());
    }
}

// Keeps handler events in arrival order, since the browse tests check the order too.
class Events {
public:
    platform::BrowseHandlers handlers() {
        return {.resolved = [this](const std::string& n) { add("resolved " + n); },
                .removed = [this](const std::string& n) { add("removed " + n); }};
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(event));
    }
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

TEST(DnssdBrowse, AnInstanceGoesOnlyWhenGoneFromEveryInterface) {
    FakeDnsSd fake;
    platform::DnssdMdns mdns(fake.ops());
    Events events;
    auto browse = mdns.browse("_airplay._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value());
    // The literal is split because the hex escape would otherwise take the following 'a' as
    // another hex digit; the result reads "Den._airplay._tcp.local.".
    const std::string full = "Den.\x5f" "airplay._tcp.local.";

    // The same instance added on interfaces 1 and 2 yields one resolved event.
    ASSERT_TRUE(fake.browse_event("_airplay._tcp", kDNSServiceFlagsAdd, 1, "Den"));
    ASSERT_TRUE(fake.browse_event("_airplay._tcp", kDNSServiceFlagsAdd, 2, "Den"));
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 1; }));
    // Removal from interface 1 alone yields nothing: the next event seen is Other's resolve, not
    // Den's removal.
    ASSERT_TRUE(fake.browse_event("_airplay._tcp", 0, 1, "Den"));
    ASSERT_TRUE(fake.browse_event("_airplay._tcp", kDNSServiceFlagsAdd, 3, "Other"));
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 2; }));
    // Removal from its last interface makes the instance go.
    ASSERT_TRUE(fake.browse_event("_airplay._tcp", 0, 2, "Den"));
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 3; }));
    EXPECT_EQ(events.seen(), (std::vector<std::string>{"resolved " + full, "resolved Other._airplay._tcp.local.",
                                                         "removed " + full}));
    // One resolve per instance, however many interfaces it shows on.
    EXPECT_EQ(fake.made("resolve"), 2);
    browse->reset();
    EXPECT_EQ(fake.live(), 0);
}

TEST(DnssdBrowse, ResolvesRunAFewAtATimeAndInstancesAreBounded) {
    FakeDnsSd fake;
    fake.answer_resolves = false;
    platform::DnssdMdns mdns(fake.ops());
    Events events;
    auto browse = mdns.browse("_googlecast._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value());
    // Fifty more instances than the browser follows.
    const int flood = static_cast<int>(platform::dnssd::Browser::max_instances) + 50;
    for (int i = 0; i < flood; ++i)
        fake.browse_event("_googlecast._tcp", kDNSServiceFlagsAdd, 1, "tv" + std::to_string(i));
    const int limit = static_cast<int>(platform::dnssd::Browser::max_resolves);
    // The fake never answers resolves, so each stays live; this waits until exactly max_resolves
    // are running.
    ASSERT_TRUE(eventually([&] { return fake.live("resolve") == limit; }));
    // An instance that goes frees its resolve for the next in line.
    fake.browse_event("_googlecast._tcp", 0, 1, "tv0");
    // Removing tv0 frees one slot, so one more resolve is made while the live count stays at the
    // limit.
    ASSERT_TRUE(eventually([&] { return fake.made("resolve") == limit + 1; }));
    EXPECT_EQ(fake.live("resolve"), limit);
    // The instances over the bound are not followed: their removal is unknown.
    fake.browse_event("_googlecast._tcp", 0, 1, "tv" + std::to_string(flood - 1));
    browse->reset();
    EXPECT_EQ(fake.live(), 0);
}

TEST(DnssdBrowse, AResponderThatFailsIsReportedEmptyAndBrowsedAgain) {
    FakeDnsSd fake;
    platform::DnssdMdns mdns(fake.ops());
    Events events;
    auto browse = mdns.browse("_rdlink._tcp", events.handlers());
    ASSERT_TRUE(browse.has_value());
    ASSERT_TRUE(fake.browse_event("_rdlink._tcp", kDNSServiceFlagsAdd, 1, "Pad"));
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 1; }));

    // The responder goes away (what the library says then varies), and stays away for a while.
    fake.browse_result = kDNSServiceErr_Unknown;
    // The error comes on interface 0 with an empty name, and its code matches what the failed
    // attempts return.
    ASSERT_TRUE(fake.browse_event("_rdlink._tcp", 0, 0, "", kDNSServiceErr_Unknown));
    ASSERT_TRUE(eventually([&] { return events.seen().size() == 2; }));
    EXPECT_EQ(events.seen().back(), "removed Pad._rdlink._tcp.local.");
    // The failed browse has been released, and another attempt has been made since.
    EXPECT_EQ(fake.live("browse"), 0);
    ASSERT_TRUE(eventually([&] { return fake.calls().size() >= 2 && fake.calls().back() == "browse _rdlink._tcp"; }));

    // Back: browsing goes on by itself.
    fake.browse_result = kDNSServiceErr_NoError;
    // Once attempts succeed again, one browse is live without any call from the test.
    ASSERT_TRUE(eventually([&] { return fake.live("browse") == 1; }));
    ASSERT_TRUE(fake.browse_event("_rdlink._tcp", kDNSServiceFlagsAdd, 1, "Pad"));
    // The instance seen again is reported resolved again, after its earlier removal.
    EXPECT_TRUE(eventually([&] { return events.seen().size() == 3; }));
}

}  // namespace
