// One tablet's input on a thread of its own: order kept, a long text cut
// short by the tablet's leaving or the session's end, memory bounded.
#include "server/input_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fakes/fake_events.hpp"

namespace vantrel::server {
namespace {

using namespace std::chrono_literals;
using fakes::MouseEvent;
using fakes::PostedEvent;
using fakes::TextEvent;
using platform::MouseAction;

// Types a text until the test lets it finish or it is cut short, as a desktop
// that types a long text key by key would; only a finished text is recorded.
class SlowTyping : public fakes::FakeEvents {
public:
    std::atomic<bool> typing{false};
    std::atomic<bool> finish{false};
    std::atomic<int> cut_short{0};

    void post_text(std::u16string_view text, StopToken stop) override {
        typing = true;
        while (!finish && !stop.stop_requested()) std::this_thread::sleep_for(1ms);
        typing = false;
        if (stop.stop_requested()) ++cut_short;
        else FakeEvents::post_text(text, stop);
    }
};

// The condition runs once per look: some of them push, and a second push
// after a successful one could find the queue full again.
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

class InputQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<SlowTyping> events = std::make_shared<SlowTyping>();
    std::shared_ptr<SessionEnd> session_end = SessionEnd::make();
    InputQueue queue{events, MonitorGeometry{{1280, 800}, 1}, session_end};
};

TEST_F(InputQueueTest, ALongTextHoldsUpOnlyWhatCameAfterIt) {
    ASSERT_EQ(queue.push(Text{"长文本"}), InputQueue::Push::queued);
    ASSERT_TRUE(eventually([&] { return events->typing.load(); }));
    // The reader is not held up while the text is typed; what follows waits its turn.
    EXPECT_EQ(queue.push(Move{5, 6}), InputQueue::Push::queued);
    EXPECT_TRUE(events->posted().empty());
    events->finish = true;
    ASSERT_TRUE(eventually([&] { return events->posted().size() == 2; }));
    EXPECT_EQ(events->posted(),
              (std::vector<PostedEvent>{TextEvent{u"长文本"}, MouseEvent{MouseAction::move, {5, 6}}}));
}

TEST_F(InputQueueTest, StoppingCutsShortTheTextAndLetsGoOfWhatIsHeld) {
    queue.push(Down{10, 20, 0});
    queue.push(Text{"很长的粘贴"});
    queue.push(Move{30, 40});
    ASSERT_TRUE(eventually([&] { return events->typing.load(); }));
    queue.stop();  // returns although the text was not finished
    EXPECT_EQ(events->cut_short.load(), 1);
    EXPECT_EQ(events->posted(), (std::vector<PostedEvent>{MouseEvent{MouseAction::left_down, {10, 20}},
                                                          MouseEvent{MouseAction::left_up, {10, 20}}}));
    EXPECT_EQ(queue.push(Move{1, 1}), InputQueue::Push::ended);
}

TEST_F(InputQueueTest, TheSessionsEndCutsShortTheTextAndAppliesNothingAfter) {
    queue.push(Text{"很长的粘贴"});
    queue.push(Move{30, 40});
    ASSERT_TRUE(eventually([&] { return events->typing.load(); }));
    session_end->close();  // returns although the text was not finished
    EXPECT_EQ(events->cut_short.load(), 1);
    EXPECT_EQ(queue.push(Move{1, 1}), InputQueue::Push::ended);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(events->posted().empty()) << "input applied after the session ended";
}

TEST_F(InputQueueTest, WhatWaitsIsBoundedInMessagesAndInText) {
    queue.push(Text{"x"});
    ASSERT_TRUE(eventually([&] { return events->typing.load(); }));
    std::size_t queued = 0;
    while (queue.push(Move{1, 1}) == InputQueue::Push::queued) ++queued;
    EXPECT_EQ(queued, InputQueue::max_messages);
    EXPECT_EQ(queue.push(Text{"y"}), InputQueue::Push::full);

    events->finish = true;  // the thread catches up: room again
    ASSERT_TRUE(eventually([&] { return queue.push(Move{2, 2}) == InputQueue::Push::queued; }));
}

TEST_F(InputQueueTest, QueuedTextIsBoundedByItsBytes) {
    queue.push(Text{"x"});
    ASSERT_TRUE(eventually([&] { return events->typing.load(); }));
    const std::string big(InputQueue::max_text_bytes / 2 + 1, 'a');
    EXPECT_EQ(queue.push(Text{big}), InputQueue::Push::queued);
    EXPECT_EQ(queue.push(Text{big}), InputQueue::Push::full);
    EXPECT_EQ(queue.push(Move{1, 1}), InputQueue::Push::queued) << "pointer input still fits";
    events->finish = true;
}

}  // namespace
}  // namespace vantrel::server
