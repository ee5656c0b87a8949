// The session's display as one thing: the monitor, its capture thread and its
// channel exist together, are made once however many tablets greet at once,
// and go together at the session's end.
#include "server/display_stream.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fakes/fake_screen.hpp"
#include "fakes/fake_virtual_monitors.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class DisplayStreamTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeScreen> screen = std::make_shared<fakes::FakeScreen>();
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors = std::make_shared<fakes::FakeVirtualMonitors>(screen);
    DisplayStream stream{monitors, 1000, 60};

    // Waits for the next frame on a view; nothing after a generous wait.
    static std::optional<Frame> next_frame(DisplayView& view) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto got = view.rx.try_recv())
                if (auto* frame = std::get_if<Frame>(&*got)) return *frame;
            std::this_thread::sleep_for(1ms);
        }
        return std::nullopt;
    }
};

TEST_F(DisplayStreamTest, GreetingsAtTheSameMomentMakeOneDisplay) {
    std::vector<std::thread> tablets;
    std::vector<std::optional<DisplayStream::Greeted>> greeted(6);
    for (std::size_t i = 0; i < greeted.size(); ++i)
        tablets.emplace_back([&, i] {
            auto g = stream.greet(800 + std::uint32_t(i) * 100, 700);
            if (g) greeted[i] = std::move(*g);
        });
    for (auto& t : tablets) t.join();

    EXPECT_EQ(monitors->create_calls(), 1);
    int created = 0;
    for (auto& g : greeted) {
        ASSERT_TRUE(g);
        created += g->created;
        EXPECT_EQ(g->view.display_id, monitors->created().front().display_id);
        EXPECT_EQ(g->view.geometry.size.width, monitors->created().front().width);
    }
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(stream.join().has_value());
}

TEST_F(DisplayStreamTest, ARefusedDisplayLeavesNothingAndTheNextGreetingTriesAgain) {
    monitors->fail_with("no free output for a virtual monitor");
    auto refused = stream.greet(1024, 768);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().reason, "no free output for a virtual monitor");
    EXPECT_FALSE(refused.error().session_ended);
    EXPECT_FALSE(stream.has_display());
    EXPECT_FALSE(stream.join());
    EXPECT_EQ(monitors->live(), 0);

    monitors->fail_with(std::nullopt);
    auto made = stream.greet(100, 9000);
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->created);
    EXPECT_EQ(made->view.geometry.size, (platform::PixelSize{640, 2560}));
}

TEST_F(DisplayStreamTest, ItsCaptureThreadFilmsTheMonitorUntilTheEnd) {
    auto greeted = stream.greet(640, 640);
    ASSERT_TRUE(greeted);
    auto& view = greeted->view;
    screen->set_image(view.display_id, fakes::FakeImage::solid(640, 640, 9, 9, 9));
    auto frame = next_frame(view);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->jpeg);

    stream.close();  // waits for the thread: no capture runs after it returns
    const int captures = screen->capture_calls.load();
    EXPECT_EQ(monitors->live(), 0);
    EXPECT_FALSE(stream.has_display());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(screen->capture_calls.load(), captures);
    // The viewer's own sending end kept the channel open for it; without it, closed.
    view.tx = make_broadcast<Frame>(1).first;
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {  // frames still held come first
        auto got = view.rx.try_recv();
        ASSERT_TRUE(got) << "the channel stayed open with no sending end";
        closed = std::holds_alternative<Closed>(*got);
    }
    EXPECT_TRUE(closed);
}

TEST_F(DisplayStreamTest, NothingIsMadeAfterTheSessionEnded) {
    stream.close();
    auto refused = stream.greet(1024, 768);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().session_ended);
    EXPECT_EQ(monitors->create_calls(), 0);
}

}  // namespace
}  // namespace vantrel
