// The service advertisement on the real responder through each mDNS backend,
// checked with avahi-browse, avahi-resolve and on the wire inside the test namespace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "avahi_test_support.hpp"
#include "mdns_listener.hpp"
#include "main/advertise.hpp"
#include "mdns_backends.hpp"

using namespace vantrel;
using namespace vantrel::testing_avahi;

namespace {

struct Resolved {
    std::string host, address, port, txt;
};

// The resolved "vantrel" _http._tcp entries: avahi-browse's parsable lines
// "=;iface;proto;name;type;domain;host;address;port;txt".
std::vector<Resolved> resolved_vantrel() {
    std::vector<Resolved> out;
    std::istringstream lines(output_of("avahi-browse -rpt _http._tcp 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ';');) f.push_back(field);
        if (f.size() >= 10 && f[0] == "=" && f[3] == "vantrel") out.push_back({f[6], f[7], f[8], f[9]});
    }
    return out;
}

bool vantrel_listed() {
    return output_of("avahi-browse -pt _http._tcp 2>/dev/null").find(";vantrel;") != std::string::npos;
}

template <class Backend>
class Advertise : public testing::Test {};
TYPED_TEST_SUITE(Advertise, MdnsBackends, BackendName);

TYPED_TEST(Advertise, ServiceIsSeenWithPortTxtAndHostUntilReleased) {
    typename TypeParam::Mdns mdns;
    auto registration = advertise(mdns);
    ASSERT_NE(registration, nullptr);

    std::vector<Resolved> seen;
    ASSERT_TRUE(eventually([&] { return !(seen = resolved_vantrel()).empty(); }));
    for (const auto& r : seen) {
        EXPECT_EQ(r.host, TypeParam::advertised_host);
        EXPECT_EQ(r.port, "47788");
        EXPECT_EQ(r.txt, "\"path=/\"");
        EXPECT_FALSE(r.address.empty());
    }
    // The host name resolves by itself (its own address records).
    const std::string host =
        output_of(std::string("avahi-resolve -4 -n ") + TypeParam::advertised_host + " 2>/dev/null");
    EXPECT_THAT(host, testing::StartsWith(std::string(TypeParam::advertised_host) + "\t"));
    EXPECT_THAT(host, testing::HasSubstr("127.0.0.1"));

    registration.reset();
    EXPECT_TRUE(eventually([] { return !vantrel_listed(); }));
}

TYPED_TEST(Advertise, AnnouncesWithRecommendedLifetimesAndSaysGoodbye) {
    MdnsListener listener;
    ASSERT_TRUE(listener.ok()) << "cannot listen for mDNS in the namespace";
    const std::string service = "vantrel._http._tcp.local.", type = "_http._tcp.local.",
                      host = std::string(TypeParam::advertised_host) + ".";
    // A responder's own host records were announced when it started, not now.
    const bool host_announced = TypeParam::own_host_records;

    typename TypeParam::Mdns mdns;
    auto registration = advertise(mdns);
    ASSERT_NE(registration, nullptr);
    // Records naming the host live 120 s, the others 4500 s.
    const auto announced = listener.listen_until(
        [&](const auto& heard) {
            return heard_ttl(heard, service, dns_srv, true) && heard_ttl(heard, service, dns_txt, true) &&
                   heard_ttl(heard, type, dns_ptr, true) && (!host_announced || heard_ttl(heard, host, dns_a, true));
        },
        patience);
    EXPECT_EQ(heard_ttl(announced, service, dns_srv, true), 120u);
    if (host_announced) {
        EXPECT_EQ(heard_ttl(announced, host, dns_a, true), 120u);
    }
    EXPECT_EQ(heard_ttl(announced, service, dns_txt, true), 4500u);
    EXPECT_EQ(heard_ttl(announced, type, dns_ptr, true), 4500u);

    // Releasing the handle sends goodbyes (lifetime 0) instead of letting the records lapse.
    registration.reset();
    const auto goodbyes = listener.listen_until(
        [&](const auto& heard) {
            return heard_ttl(heard, service, dns_srv, false) && heard_ttl(heard, type, dns_ptr, false);
        },
        patience);
    EXPECT_TRUE(heard_ttl(goodbyes, service, dns_srv, false).has_value());
    EXPECT_TRUE(heard_ttl(goodbyes, type, dns_ptr, false).has_value());
}

TYPED_TEST(Advertise, CanAdvertiseAgainAfterRelease) {
    typename TypeParam::Mdns mdns;
    advertise(mdns).reset();
    EXPECT_NE(advertise(mdns), nullptr);
}

TYPED_TEST(Advertise, AServiceNameTakenWithOtherDataIsRefused) {
    Publisher other("vantrel", "_http._tcp", 8080);
    ASSERT_TRUE(eventually(vantrel_listed));
    typename TypeParam::Mdns mdns;
    EXPECT_EQ(advertise(mdns), nullptr);
}

TYPED_TEST(Advertise, IdenticalRegistrationsAreNoCollision) {
    // Identical records are not a conflict for mDNS: a second registration of
    // the very same service (same host, port and addresses) is accepted.
    typename TypeParam::Mdns mdns;
    auto first = advertise(mdns);
    ASSERT_NE(first, nullptr);
    auto second = advertise(mdns);
    EXPECT_NE(second, nullptr);
    first.reset();
    EXPECT_FALSE(resolved_vantrel().empty());
}

}  // namespace
