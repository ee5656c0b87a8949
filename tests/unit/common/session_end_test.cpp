/*
 * Checks how SessionEnd gates a session's input and its connections. Work passed to while_open
 * runs only while the session is open, and close ends each still-registered connection once and
 * waits for input already running. A connection registered after close is ended at once, and
 * dropping a Registration before close keeps its callback from ever running.
 */
#include "server/session_end.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantrel;
using namespace std::chrono_literals;

TEST(SessionEnd, InputRunsWhileOpenAndNeverAfterClose) {
    auto end = SessionEnd::make();
    int applied = 0;
    EXPECT_TRUE(end->while_open([&] { ++applied; }));
    end->close();
    EXPECT_FALSE(end->while_open([&] { ++applied; }));
    EXPECT_EQ(applied, 1);
    EXPECT_FALSE(end->is_open());
}

TEST(SessionEnd, CloseEndsEveryRegisteredConnectionOnce) {
    auto end = SessionEnd::make();
    int a = 0, b = 0, c = 0;
    auto ra = end->register_connection([&] { ++a; });
    auto rb = end->register_connection([&] { ++b; });
    {
        auto rc = end->register_connection([&] { ++c; });
    }  // unregistered: a connection that already ended is not ended again
    end->close();
    // A second close must not end any connection again, so a and b stay at one.
    end->close();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 0);
}

TEST(SessionEnd, RegisteringAfterCloseEndsTheConnectionAtOnce) {
    auto end = SessionEnd::make();
    end->close();
    int ended = 0;
    auto r = end->register_connection([&] { ++ended; });
    EXPECT_EQ(ended, 1);
}

TEST(SessionEnd, CloseWaitsForInputBeingApplied) {
    auto end = SessionEnd::make();
    std::atomic<bool> inside{false}, finished{false};
    std::thread input([&] {
        end->while_open([&] {
            inside = true;
            std::this_thread::sleep_for(100ms);
            finished = true;
        });
    });
    while (!inside) std::this_thread::yield();
    // Called only once the input thread is inside its callback. A close that did not wait would
    // return before finished is set 100ms later.
    end->close();
    EXPECT_TRUE(finished) << "close() returned while input was still being applied";
    input.join();
}

TEST(SessionEnd, RegistrationOutlivingTheSessionIsHarmless) {
    SessionEnd::Registration r;
    {
        auto end = SessionEnd::make();
        r = end->register_connection([] {});
    }
    r.reset();
}
