// Discovery follows the daemon: the list empties when it goes away and fills
// again when it returns, without a message and without a new Discovery;
// meanwhile an advertisement cannot be made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "avahi_test_support.hpp"
#include "discovery/discovery.hpp"
#include "main/advertise.hpp"
#include "mdns_backends.hpp"

using namespace vantrel;
using namespace vantrel::testing_avahi;

namespace {

template <class Backend>
class DaemonRestart : public testing::Test {};
TYPED_TEST_SUITE(DaemonRestart, MdnsBackends, BackendName);

TYPED_TEST(DaemonRestart, ListEmptiesWhileTheDaemonIsAwayAndBrowsingResumes) {
    typename TypeParam::Mdns mdns;
    auto discovery = Discovery::start(mdns);
    const std::vector<Device> phoenix{{"Phoenix", "android"}};

    testing::internal::CaptureStderr();
    {
        Publisher before("Phoenix", "_googlecast._tcp");
        EXPECT_TRUE(eventually([&] { return discovery->list_devices() == phoenix; }));

        ASSERT_EQ(service_script("daemon-stop"), 0);
        EXPECT_TRUE(eventually([&] { return discovery->list_devices().empty(); }));
        // The bus answers but no responder owns its name: no advertisement.
        EXPECT_EQ(advertise(mdns), nullptr);
    }
    ASSERT_EQ(service_script("daemon-start"), 0);
    Publisher after("Phoenix", "_googlecast._tcp");
    EXPECT_TRUE(eventually([&] { return discovery->list_devices() == phoenix; }))
        << testing::PrintToString(discovery->list_devices());
    discovery.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
