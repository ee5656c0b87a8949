// No responder at all (the bus address leads nowhere): discovery lists nothing,
// the advertisement is absent, nothing is printed and nothing crashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "discovery/discovery.hpp"
#include "main/advertise.hpp"
#include "mdns_backends.hpp"

using namespace vantrel;
using namespace vantrel::testing_avahi;

namespace {

template <class Backend>
class NoDaemon : public testing::Test {};
TYPED_TEST_SUITE(NoDaemon, MdnsBackends, BackendName);

TYPED_TEST(NoDaemon, EmptyListNoAdvertisementNoMessage) {
    // The test registration points the bus at a path that does not exist.
    ASSERT_NE(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), nullptr);

    testing::internal::CaptureStderr();
    {
        typename TypeParam::Mdns mdns;
        auto discovery = Discovery::start(mdns);
        EXPECT_THAT(discovery->list_devices(), testing::IsEmpty());
        EXPECT_EQ(advertise(mdns), nullptr);
        // Long enough for a few reconnection attempts to run and fail quietly.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_THAT(discovery->list_devices(), testing::IsEmpty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
