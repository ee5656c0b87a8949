// Stop requests, their callbacks and waits, and the thread that is always
// joined. A wait that missed its stop would hang until the test's timeout.
#include "platform/stop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 60s;  // only so that a missed stop fails instead of hanging; never a timing assertion

// Spins with yield instead of sleeping, so the caller acts as soon as the flag is set. A set flag
// shows the other thread got that far, not that it is already asleep.
void wait_until_set(const std::atomic<bool>& flag) {
    while (!flag) std::this_thread::yield();
}

TEST(Stop, OnlyTheFirstRequestCountsAndEveryCopyOfTheTokenSeesIt) {
    StopSource source;
    const StopToken token = source.token();
    const StopToken copy = token;
    EXPECT_FALSE(copy.stop_requested());
    EXPECT_TRUE(source.request_stop());
    EXPECT_FALSE(source.request_stop());
    // The temporary copy's request is a third one on the same shared state, so it too returns
    // false.
    EXPECT_FALSE(StopSource(source).request_stop()) << "a copy of the source shares the request";
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(copy.stop_requested());
    EXPECT_TRUE(source.stop_requested());
}

TEST(Stop, ADefaultTokenNeverStops) {
    const StopToken token;
    bool ran = false;
    StopCallback callback(token, [&] { ran = true; });
    EXPECT_FALSE(token.stop_requested());
    // wait_for reports true when its time runs out; ARequestWakesASleepingWait shows it gives
    // false when a stop ends it.
    EXPECT_TRUE(token.wait_for(1ms)) << "its wait ends with the time, not with a stop";
    EXPECT_FALSE(ran);
    // A source built from no_stop_state has nothing to request on, so request_stop returns false
    // and its token never stops.
    StopSource none(no_stop_state);
    EXPECT_FALSE(none.request_stop());
    EXPECT_FALSE(none.token().stop_requested());
}

TEST(Stop, ARequestWakesASleepingWait) {
    StopSource source;
    std::atomic<bool> sleeping{false};
    std::optional<bool> slept_through;
    std::thread sleeper([&, token = source.token()] {
        sleeping = true;
        slept_through = token.wait_for(patience);
    });
    // sleeping is set just before wait_for, so the request may land before the wait starts. Either
    // way the wait must end on the stop well before patience.
    wait_until_set(sleeping);
    source.request_stop();
    sleeper.join();
    ASSERT_TRUE(slept_through.has_value());
    EXPECT_FALSE(*slept_through) << "the wait ran its whole time instead of waking on the stop";
    // Once stopped, a wait ends at once.
    EXPECT_FALSE(source.token().wait_until(std::chrono::steady_clock::now() + patience));
}

TEST(Stop, CallbacksRunOnceOnTheRequestUnlessDeregisteredAndAtOnceWhenRegisteredAfter) {
    StopSource source;
    int first = 0, second = 0, gone = 0;
    StopCallback a(source.token(), [&] { ++first; });
    // Held in an optional so that b's registration can be destroyed before the request, leaving
    // only a and c registered.
    std::optional<StopCallback<std::function<void()>>> b;
    b.emplace(source.token(), [&] { ++gone; });
    StopCallback c(source.token(), [&] { ++second; });
    b.reset();
    EXPECT_EQ(first + second, 0) << "nothing runs before the request";
    source.request_stop();
    // The repeated request finds the stop already made and runs no callback again.
    source.request_stop();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(gone, 0) << "a deregistered callback ran";

    int late = 0;
    StopCallback after(source.token(), [&] { ++late; });
    EXPECT_EQ(late, 1) << "a callback registered after the request runs before its constructor returns";
}

TEST(Stop, DeregisteringWaitsForTheCallbackRunningOnAnotherThread) {
    StopSource source;
    std::atomic<bool> inside{false}, finished{false};
    std::optional<StopCallback<std::function<void()>>> callback;
    callback.emplace(source.token(), [&] {
        inside = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    // The request runs the callback on this new thread. The reset below therefore deregisters from
    // the main thread while the callback is still in its 100ms sleep.
    std::thread requester([&] { source.request_stop(); });
    wait_until_set(inside);
    callback.reset();
    EXPECT_TRUE(finished) << "the registration went while its callback was still running";
    requester.join();
}

TEST(Stop, ACallbackThatDestroysItsOwnRegistrationDoesNotWaitForItself) {
    StopSource source;
    using Registration = StopCallback<std::function<void()>>;
    std::unique_ptr<Registration> first, second;
    int ran = 0;
    // Two of them: whichever runs first, the request goes on to the other after it has gone.
    first = std::make_unique<Registration>(source.token(), [&] {
        ++ran;
        first.reset();
    });
    second = std::make_unique<Registration>(source.token(), [&] {
        ++ran;
        second.reset();
    });
    EXPECT_TRUE(source.request_stop());  // a deadlock hangs here
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
}

// Waits on a condition that only a notification or a stop ends.
struct Waiting {
    // Guards ready; the condition's waits take it through a unique_lock on this mutex.
    std::mutex mutex;
    StopCondition condition;
    bool ready = false;
};

TEST(Stop, AConditionWaitEndsOnItsPredicateOrOnTheStopWithoutLosingEither) {
    // Repeated 200 times to vary how far the waiter has got when the other side acts. Even rounds
    // request a stop, and odd rounds set ready and notify.
    for (int round = 0; round < 200; ++round) {
        Waiting w;
        StopSource source;
        std::optional<bool> result;
        std::thread waiter([&, token = source.token()] {
            std::unique_lock lock(w.mutex);
            result = w.condition.wait(lock, token, [&] { return w.ready; });
        });
        // Raced against the waiter's start: a stop or a notification that
        // came between its look and its sleep would leave it asleep for good.
        if (round % 2 == 0) {
            source.request_stop();
        } else {
            {
                std::lock_guard lock(w.mutex);
                w.ready = true;
            }
            w.condition.notify_one();
        }
        waiter.join();
        ASSERT_TRUE(result.has_value());
        // The wait returns its predicate, so it is true only on the notified rounds and false when
        // the stop ended it.
        EXPECT_EQ(*result, round % 2 == 1) << "round " << round;
    }
}

TEST(Stop, AStopRequestedRightAfterTheWaiterLookedStillWakesIt) {
    Waiting w;
    StopSource source;
    bool requested = false;
    std::unique_lock lock(w.mutex);
    // The request comes from another thread after the waiter's last look
    // and before its sleep, while it holds its mutex.
    const bool result = w.condition.wait(lock, source.token(), [&] {
        if (!requested) {
            requested = true;
            std::thread([&] { source.request_stop(); }).join();
        }
        return w.ready;
    });
    // The predicate is still false, so the stop ends the wait with false, and the lock is held
    // again on return.
    EXPECT_FALSE(result);
    EXPECT_TRUE(lock.owns_lock());
}

TEST(Stop, ATimedConditionWaitGivesThePredicateAtTheDeadlineAndStopsEarlyOnRequest) {
    Waiting w;
    StopSource source;
    {
        std::unique_lock lock(w.mutex);
        // Nothing sets ready within 1ms, so the timed wait returns the false predicate and gives
        // the lock back.
        EXPECT_FALSE(w.condition.wait_for(lock, source.token(), 1ms, [&] { return w.ready; }));
        EXPECT_TRUE(lock.owns_lock());
        w.ready = true;
        // ready is already true, so the wait returns true without having to run to patience.
        EXPECT_TRUE(w.condition.wait_for(lock, source.token(), patience, [&] { return w.ready; }));
        w.ready = false;
    }
    std::atomic<bool> waiting{false};
    std::optional<bool> result;
    std::thread waiter([&, token = source.token()] {
        std::unique_lock lock(w.mutex);
        waiting = true;
        // The predicate never holds, so only the stop can end this wait before its 60-second
        // deadline.
        result = w.condition.wait_until(lock, token, std::chrono::steady_clock::now() + patience, [] { return false; });
    });
    wait_until_set(waiting);
    {
        // Requested while the waiter's mutex is held: its wake-up must not need it.
        std::lock_guard lock(w.mutex);
        source.request_stop();
    }
    waiter.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
}

TEST(Stop, TheThreadSeesTheStopAndIsJoinedWhenDestroyed) {
    std::atomic<bool> woken_by_stop{false}, finished{false};
    {
        StoppableThread thread([&](StopToken stop) {
            // wait_for returns false when the stop wakes it. The StoppableThread's destructor
            // makes that request and joins before the block ends.
            woken_by_stop = !stop.wait_for(patience);
            finished = true;
        });
        EXPECT_TRUE(thread.joinable());
    }
    EXPECT_TRUE(finished) << "the destructor returned before the thread ended";
    EXPECT_TRUE(woken_by_stop);

    std::vector<int> seen;
    {
        // A callable that takes no StopToken is called with the extra arguments alone.
        StoppableThread without_token([&](int a, int b) { seen = {a, b}; }, 4, 2);
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 2}));
}

TEST(Stop, MovingAThreadKeepsItsStopAndAssigningStopsAndJoinsTheOldOne) {
    std::atomic<bool> old_stopped{false}, old_finished{false}, new_stopped{false}, new_finished{false};
    StoppableThread thread([&](StopToken stop) {
        old_stopped = !stop.wait_for(patience);
        old_finished = true;
    });
    StoppableThread moved(std::move(thread));
    EXPECT_FALSE(thread.joinable());
    EXPECT_FALSE(thread.request_stop()) << "a moved-from thread has no stop of its own";
    EXPECT_TRUE(moved.joinable());

    // Assigning a new thread stops and joins the one that moved held. The new thread keeps running
    // with a stop of its own.
    moved = StoppableThread([&](StopToken stop) {
        new_stopped = !stop.wait_for(patience);
        new_finished = true;
    });
    EXPECT_TRUE(old_finished) << "the assignment left the old thread running";
    EXPECT_TRUE(old_stopped);
    EXPECT_FALSE(new_finished) << "the new thread was stopped with the old one";

    // The first request on the new thread's stop returns true.
    EXPECT_TRUE(moved.request_stop());
    moved.join();
    EXPECT_FALSE(moved.joinable());
    EXPECT_TRUE(new_stopped);
}

}  // namespace
}  // namespace vantrel
