// The session advertisement as handed to the mDNS contract.
#include "main/advertise.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_mdns.hpp"

using namespace vantrel;

namespace {

// advertise hands one record to the responder. It has instance vantrel, type _http._tcp, host
// vantrel.local, port 47788 and a single path=/ TXT entry.
TEST(Advertise, RegistersVantrelAsHttpOnTheServerPort) {
    fakes::FakeMdns mdns;
    auto registration = advertise(mdns);
    ASSERT_NE(registration, nullptr);
    const auto live = mdns.advertised();
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].instance, "vantrel");
    EXPECT_EQ(live[0].type, "_http._tcp");
    EXPECT_EQ(live[0].host_name, "vantrel.local");
    // The record's host name must also equal the advertised_host_name constant, so code using that
    // constant and the record agree.
    EXPECT_EQ(live[0].host_name, advertised_host_name);
    EXPECT_EQ(live[0].port, 47788);
    EXPECT_THAT(live[0].txt, testing::ElementsAre(std::pair<std::string, std::string>{"path", "/"}));
}

TEST(Advertise, ReleasingTheHandleWithdrawsIt) {
    fakes::FakeMdns mdns;
    auto registration = advertise(mdns);
    // Dropping the returned handle must take the record off the responder.
    registration.reset();
    EXPECT_THAT(mdns.advertised(), testing::IsEmpty());
}

TEST(Advertise, RefusalGivesNothingAndNoMessage) {
    fakes::FakeMdns mdns;
    // fail_advertise makes the fake refuse. advertise must then return null and write nothing to
    // stdout or stderr.
    mdns.fail_advertise("name collision");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(advertise(mdns), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
