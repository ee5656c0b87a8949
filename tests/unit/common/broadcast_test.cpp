/*
 * Tests the broadcast channel. make_broadcast returns a sender and a first receiver, subscribe
 * adds receivers that see only later items, and each receiver reads every item in send order from
 * a ring of the given capacity. A receiver that falls more than capacity items behind gets one
 * Lagged carrying how many it missed, then resumes at the oldest item still held. The channel
 * reports Closed only once every sender copy is gone and the held items have been taken. try_recv
 * polls without waiting, while recv is awaited from Asio coroutines and is woken by sends from
 * other threads.
 */
#include "common/broadcast.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace asio = boost::asio;
using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// Unwraps an expected item. On an empty optional, or a Lagged or Closed result, it records a
// failure and returns T{} instead of throwing, so the test goes on to its next check.
template <class T>
T item(const std::optional<Received<T>>& r) {
    EXPECT_TRUE(r.has_value());
    EXPECT_TRUE(r && std::holds_alternative<T>(*r)) << "not an item";
    return r && std::holds_alternative<T>(*r) ? std::get<T>(*r) : T{};
}

TEST(Broadcast, EveryReceiverSeesEveryItemSentAfterItSubscribed) {
    // The sender and the receiver subscribed when the channel was made.
    auto [tx, first] = make_broadcast<int>(8);
    tx.send(1);  // only `first` exists
    auto late = tx.subscribe();
    tx.send(2);
    tx.send(3);

    EXPECT_EQ(item<int>(first.try_recv()), 1);
    EXPECT_EQ(item<int>(first.try_recv()), 2);
    EXPECT_EQ(item<int>(first.try_recv()), 3);
    // An empty optional means nothing is waiting; the channel cannot be closed while tx lives.
    EXPECT_FALSE(first.try_recv().has_value());

    EXPECT_EQ(item<int>(late.try_recv()), 2);
    EXPECT_EQ(item<int>(late.try_recv()), 3);
    EXPECT_FALSE(late.try_recv().has_value());
}

TEST(Broadcast, LaggingReceiverLearnsHowManyItMissedAndResumesAtOldestHeld) {
    struct Case {
        std::size_t capacity;
        int sent;
        std::uint64_t missed;
        int first_after_lag;
    };
    // Capacity 4 after 6 sends holds items 3 to 6, so 1 and 2 are missed and reading resumes at 3.
    // Capacity 1 after 3 sends keeps only item 3.
    for (const Case c : {Case{4, 6, 2, 3}, Case{4, 5, 1, 2}, Case{1, 3, 2, 3}, Case{32, 40, 8, 9}}) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " sent " << c.sent);
        auto [tx, rx] = make_broadcast<int>(c.capacity);
        for (int i = 1; i <= c.sent; ++i) tx.send(i);
        auto r = rx.try_recv();
        ASSERT_TRUE(r && std::holds_alternative<Lagged>(*r));
        EXPECT_EQ(std::get<Lagged>(*r).missed, c.missed);
        // After the single Lagged, every held item arrives once, in order.
        for (int expect = c.first_after_lag; expect <= c.sent; ++expect) EXPECT_EQ(item<int>(rx.try_recv()), expect);
        EXPECT_FALSE(rx.try_recv().has_value());
    }
}

TEST(Broadcast, ReceiverThatKeepsUpNeverLags) {
    auto [tx, rx] = make_broadcast<int>(4);
    // Reading each item right after it is sent keeps the receiver within capacity, so 100 sends
    // through a ring of 4 never lag.
    for (int i = 0; i < 100; ++i) {
        tx.send(i);
        EXPECT_EQ(item<int>(rx.try_recv()), i);
    }
}

TEST(Broadcast, ClosedOnlyAfterLastSenderIsDroppedAndHeldItemsAreTaken) {
    auto [tx, rx] = make_broadcast<std::string>(4);
    auto copy = tx;
    tx.send("a");
    { auto gone = std::move(tx); }
    // One sender has been destroyed, but copy keeps the channel open. The held item is still read,
    // and after it the receiver simply finds nothing.
    EXPECT_EQ(item<std::string>(rx.try_recv()), "a");
    EXPECT_FALSE(rx.try_recv().has_value()) << "a sender copy is still alive";
    copy.send("b");
    { auto gone = std::move(copy); }
    EXPECT_EQ(item<std::string>(rx.try_recv()), "b");
    // Closed comes only after b is taken, so items sent before the last sender went are not lost.
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    EXPECT_TRUE(std::holds_alternative<Closed>(*r));
}

TEST(Broadcast, ReceiverCountFollowsSubscribersAndDrops) {
    auto [tx, rx] = make_broadcast<int>(4);
    EXPECT_EQ(tx.receiver_count(), 1u);
    {
        auto a = tx.subscribe();
        auto b = tx.subscribe();
        EXPECT_EQ(tx.receiver_count(), 3u);
        // Moving hands a's subscription to moved without adding one. At the block's end, moved and
        // b go, leaving only rx.
        auto moved = std::move(a);
        EXPECT_EQ(tx.receiver_count(), 3u);
    }
    EXPECT_EQ(tx.receiver_count(), 1u);
    EXPECT_EQ(tx.subscription_count(), 3u) << "every subscription counts, also those already gone";
    { auto gone = std::move(rx); }
    // Dropping rx leaves no receiver, although tx still lives.
    EXPECT_EQ(tx.receiver_count(), 0u);
}

TEST(Broadcast, SendWithNoReceiversDropsTheItem) {
    auto [tx, rx] = make_broadcast<std::shared_ptr<int>>(4);
    { auto gone = std::move(rx); }
    auto value = std::make_shared<int>(5);
    std::weak_ptr<int> watch = value;
    // With no receiver, send reports 0 and releases the item at once, which the weak_ptr confirms.
    EXPECT_EQ(tx.send(std::move(value)), 0u);
    EXPECT_TRUE(watch.expired()) << "the item must not be kept without receivers";
    auto later = tx.subscribe();
    // A receiver subscribed afterwards does not see the dropped item.
    EXPECT_FALSE(later.try_recv().has_value());
}

TEST(Broadcast, DroppingEverythingWithNoReceiversIsClean) {
    auto [tx, rx] = make_broadcast<int>(2);
    { auto gone = std::move(rx); }
    tx.send(1);
    auto copy = tx;
    // both senders go out of scope here; ASan reports any misuse
}

TEST(Broadcast, SendFromPlainThreadWakesAwaitingCoroutine) {
    asio::io_context io;
    auto [tx, rx] = make_broadcast<int>(4);
    std::vector<int> got;
    bool closed = false;
    // The receiver is moved into the coroutine's lambda, so it stays with the loop that awaits it.
    asio::co_spawn(
        io,
        [&, rx = std::move(rx)]() mutable -> asio::awaitable<void> {
            for (;;) {
                auto r = co_await rx.recv();
                if (std::holds_alternative<Closed>(r)) {
                    closed = true;
                    co_return;
                }
                if (auto* v = std::get_if<int>(&r)) got.push_back(*v);
            }
        },
        asio::detached);
    // The thread holds the only sender; destroying it when the thread function ends closes the
    // channel.
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < 3; ++i) {
            // The sleeps let each send arrive while the coroutine is already suspended in recv, so
            // the wake-up path is what gets tested.
            std::this_thread::sleep_for(20ms);
            tx.send(i);
        }
        // dropping the last sender closes the channel
    });
    io.run();  // returns once the coroutine has seen "closed"
    producer.join();
    // Items arrive in send order, and Closed follows the last one.
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(closed);
}

TEST(Broadcast, CancelledWaitLosesNoItem) {
    using namespace asio::experimental::awaitable_operators;
    asio::io_context io;
    auto [tx, rx] = make_broadcast<int>(4);
    std::optional<int> after;
    bool timer_won = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 30ms);
            // The || operator runs the wait and the 30 ms timer together and cancels whichever
            // loses; with nothing sent, the timer wins.
            auto first = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
            timer_won = std::holds_alternative<std::monostate>(first);  // variant results are flattened by ||
            // Sending after the cancelled recv checks that the next recv still gets 42.
            tx.send(42);
            auto r = co_await rx.recv();
            if (auto* v = std::get_if<int>(&r)) after = *v;
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(timer_won);
    EXPECT_EQ(after, 42);
}

TEST(Broadcast, ManyThreadsSendWhileCoroutinesReceiveInOrder) {
    asio::io_context io;
    // 1024 slots exceed the 400 items sent, so no receiver can lag, which the loop below asserts.
    auto [tx, rx] = make_broadcast<int>(1024);
    constexpr int per_thread = 200;
    std::vector<std::vector<int>> seen(3);
    std::vector<Receiver<int>> receivers;
    receivers.push_back(std::move(rx));
    receivers.push_back(tx.subscribe());
    receivers.push_back(tx.subscribe());
    for (std::size_t i = 0; i < receivers.size(); ++i)
        asio::co_spawn(
            io,
            [&, i]() -> asio::awaitable<void> {
                for (;;) {
                    auto r = co_await receivers[i].recv();
                    if (std::holds_alternative<Closed>(r)) co_return;
                    EXPECT_FALSE(std::holds_alternative<Lagged>(r));
                    if (auto* v = std::get_if<int>(&r)) seen[i].push_back(*v);
                }
            },
            asio::detached);
    std::thread runner([&] { io.run(); });
    {
        std::vector<std::thread> producers;
        for (int t = 0; t < 2; ++t)
            producers.emplace_back([tx, t] {
                for (int i = 0; i < per_thread; ++i) tx.send(t * per_thread + i);
            });
        for (auto& p : producers) p.join();
        // Dropping the last sender lets every coroutine see Closed, after which io.run() in runner
        // returns.
        auto gone = std::move(tx);
    }
    runner.join();
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), 2u * per_thread);
        // each producer's items arrive in its own order
        int last0 = -1, last1 = per_thread - 1;
        for (int v : s) {
            if (v < per_thread) {
                EXPECT_GT(v, last0);
                last0 = v;
            } else {
                EXPECT_GT(v, last1);
                last1 = v;
            }
        }
    }
    // All receivers see the same interleaving, because each send lands in one shared order that
    // every receiver reads.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[1], seen[2]);
}

}  // namespace
