// The stream socket over real WebSocket connections: greetings, the display,
// frames, input, the viewer count and the session's end.
#include <algorithm>
#include <future>

#include <boost/asio/ip/tcp.hpp>

#include "fixture.hpp"

namespace vantrel::testing {
namespace {

using platform::MouseAction;

class Stream : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        start();
    }
    std::unique_ptr<WsClient> viewer() { return std::make_unique<WsClient>(port, with_token("/stream")); }
    static std::string hello(std::uint32_t w, std::uint32_t h) {
        return R"({"type":"hello","vw":)" + std::to_string(w) + R"(,"vh":)" + std::to_string(h) + "}";
    }
    // A viewer that has greeted and whose display exists.
    std::unique_ptr<WsClient> streaming_viewer() {
        auto v = viewer();
        v->send_text(hello(1280, 800));
        EXPECT_TRUE(app->wait_for("streaming-started", 1));
        return v;
    }
    static SharedBytes jpeg(std::size_t size, std::uint8_t fill) {
        return std::make_shared<const Bytes>(size, fill);
    }
};

TEST_F(Stream, GreetingCreatesTheDisplayClampedPerAxis) {
    const struct {
        std::uint32_t vw, vh, w, h;
    } cases[] = {{320, 5000, 640, 2560}, {2732, 2048, 2560, 2048}, {0, 4294967295u, 640, 2560}, {1024, 768, 1024, 768}};
    for (const auto& c : cases) {
        // Each case is a new session's display: the server of the last one goes.
        task->cancel();
        display->close();
        display = std::make_shared<DisplayStream>(monitors, 30, 52);
        port = free_port();
        start();
        const auto before = monitors->created().size();
        auto v = viewer();
        v->send_text(hello(c.vw, c.vh));
        ASSERT_TRUE(eventually([&] { return monitors->created().size() == before + 1; })) << c.vw << "x" << c.vh;
        EXPECT_EQ(monitors->created().back().width, c.w);
        EXPECT_EQ(monitors->created().back().height, c.h);
    }
}

TEST_F(Stream, DisplayStartsStreamingOnceAndFramesGoToEveryViewer) {
    auto a = viewer();
    auto b = viewer();
    ASSERT_TRUE(app->wait_for("clients", 2));
    // Both greet at once with different sizes: one display, one start.
    a->send_text(hello(1024, 768));
    b->send_text(hello(2048, 1536));
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    auto tx = frame_sender();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 2; }));
    EXPECT_EQ(monitors->created().size(), 1u);
    EXPECT_EQ(app->payloads("streaming-started"), std::vector<std::string>{"7"});

    tx->send(Frame{jpeg(3, 0xAB), 10, -20, 1024, 768, true});
    for (auto* v : {a.get(), b.get()}) {
        auto cursor = v->read();
        ASSERT_TRUE(cursor);
        EXPECT_TRUE(cursor->text);
        EXPECT_EQ(cursor->data, R"({"x":10,"y":-20,"visible":true,"w":1024,"h":768})");
        auto picture = v->read();
        ASSERT_TRUE(picture);
        EXPECT_FALSE(picture->text);
        EXPECT_EQ(picture->data, std::string(3, '\xAB'));
    }
    // A third tablet joins without greeting; its greeting later changes nothing.
    auto c = viewer();
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 3; }));
    c->send_text(hello(640, 640));
    tx->send(Frame{nullptr, 1, 2, 1024, 768, true});
    auto cursor = c->read();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->data, R"({"x":1,"y":2,"visible":true,"w":1024,"h":768})");
    EXPECT_EQ(monitors->created().size(), 1u);
    EXPECT_EQ(monitors->live(), 1);
}

// A desktop can take seconds to make the monitor (GNOME during a reconnect,
// sway waiting for its output). Meanwhile the server answers everyone else,
// however many tablets greet, and the greetings end on the one display.
TEST_F(Stream, ASlowDesktopMakingTheMonitorHoldsUpNobodyElse) {
    monitors->hold_creates(true);
    std::vector<std::unique_ptr<WsClient>> tablets;
    for (int i = 0; i < 3; ++i) tablets.push_back(viewer());
    ASSERT_TRUE(app->wait_for("clients", 3));
    for (auto& t : tablets) t->send_text(hello(1280, 800));
    ASSERT_TRUE(eventually([&] { return monitors->waiting_creates() == 1; }));

    // More greetings than the server has threads are waiting; a page is still served.
    auto page = std::async(std::launch::async, [&] { return http(port, "GET", with_token("/")); });
    const bool answered = page.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_EQ(monitors->waiting_creates(), 1) << "the monitor was made before the page was answered";
    monitors->hold_creates(false);
    ASSERT_TRUE(answered) << "the page waited for the monitor";
    EXPECT_EQ(page.get().status, 200);

    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    auto tx = frame_sender();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 3; }));
    tx->send(Frame{nullptr, 5, 6, 1280, 800, true});
    for (auto& t : tablets) {
        auto cursor = t->read();
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->data, R"({"x":5,"y":6,"visible":true,"w":1280,"h":800})");
    }
    EXPECT_EQ(monitors->create_calls(), 1);
    EXPECT_EQ(monitors->live(), 1);
}

// The session can end while the monitor is still being made: the end does
// not wait for the desktop, and the monitor that arrives afterwards is removed.
TEST_F(Stream, TheSessionEndsWhileTheMonitorIsMadeAndLeavesNoMonitor) {
    monitors->hold_creates(true);
    auto tablet = viewer();
    tablet->send_text(hello(1280, 800));
    ASSERT_TRUE(eventually([&] { return monitors->waiting_creates() == 1; }));
    auto ending = std::async(std::launch::async, [&] { session_end->close(); });
    const bool ended = ending.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    monitors->hold_creates(false);
    EXPECT_TRUE(ended) << "the session's end waited for the desktop";
    ending.get();
    while (tablet->read(std::chrono::seconds(10))) {
    }
    EXPECT_TRUE(tablet->ended());
    display->close();
    EXPECT_EQ(monitors->live(), 0);
    EXPECT_FALSE(display->has_display());
}

TEST_F(Stream, CursorOnlyFramesCarryNoPicture) {
    auto v = streaming_viewer();
    auto tx = frame_sender();
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 1; }));
    tx->send(Frame{nullptr, -15, -240, 1280, 800, false});
    tx->send(Frame{jpeg(1, 1), 3, 4, 1280, 800, true});
    tx->send(Frame{nullptr, 5, 6, 1280, 800, true});
    const std::vector<std::pair<bool, std::string>> expected = {
        {true, R"({"x":-15,"y":-240,"visible":false,"w":1280,"h":800})"},
        {true, R"({"x":3,"y":4,"visible":true,"w":1280,"h":800})"},
        {false, std::string(1, '\x01')},
        {true, R"({"x":5,"y":6,"visible":true,"w":1280,"h":800})"},
    };
    for (const auto& [text, data] : expected) {
        auto m = v->read();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text, text);
        EXPECT_EQ(m->data, data);
    }
}

TEST_F(Stream, RealCaptureLoopSendsTheCursorThenTheJpeg) {
    auto v = streaming_viewer();
    screen->set_pointer(platform::Point{display_place().x + 100.5, 50});
    screen->set_image(display_id(), fakes::FakeImage::solid(1280, 800, 10, 20, 200));
    auto cursor = v->read();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->data, R"({"x":100,"y":50,"visible":true,"w":1280,"h":800})");
    auto picture = v->read();
    ASSERT_TRUE(picture);
    ASSERT_FALSE(picture->text);
    ASSERT_GT(picture->data.size(), 4u);
    EXPECT_EQ(picture->data.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(picture->data.substr(picture->data.size() - 2), "\xFF\xD9");
}

TEST_F(Stream, NothingButAValidGreetingCountsBeforeTheDisplayExists) {
    auto v = viewer();
    v->send_text("not json");
    v->send_text(R"({"type":"move","x":5,"y":5})");
    v->send_text(R"({"type":"Hello","vw":1024,"vh":768})");
    v->send_text(R"({"type":"hello","vw":1024.5,"vh":768})");
    v->send_text(R"({"type":"hello","vw":1024})");
    v->send_binary(hello(1024, 768));
    v->send_text(hello(800, 700));
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    EXPECT_EQ(monitors->create_calls(), 1);
    EXPECT_EQ(monitors->created().front().width, 800u);
    EXPECT_TRUE(events->posted().empty());  // the early move moved nothing
}

// A desktop that cannot make the screen: the tablet is told why and its page
// greets again later on a new socket; the window is told too.
TEST_F(Stream, FailedCreationClosesWithTheReasonAndTheNextGreetingTriesAgain) {
    monitors->fail_with("could not create virtual display");
    auto v = viewer();
    v->send_text(hello(1024, 768));
    EXPECT_FALSE(v->read());
    ASSERT_TRUE(v->ended()) << "the page waits on a socket that will never answer";
    EXPECT_EQ(v->close_reason(), (std::pair<int, std::string>{1013, "could not create virtual display"}));
    EXPECT_EQ(monitors->create_calls(), 1);
    EXPECT_EQ(app->payloads("display-error"), (std::vector<std::string>{R"("could not create virtual display")"}));

    monitors->fail_with(std::nullopt);
    auto again = viewer();
    again->send_text(hello(1100, 900));
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    EXPECT_EQ(monitors->created().size(), 1u);
    EXPECT_EQ(monitors->created().front().width, 1100u);
    EXPECT_TRUE(display->has_display());
}

// The desktop ends the monitor (its screen locks, the user stops the
// sharing): every tablet is told the screen paused, a tablet that asks while
// the desktop refuses is told again, and once the desktop allows it the
// screen comes back at the tablet's size.
TEST_F(Stream, AScreenTheDesktopEndsPausesTheTabletsUntilItCanBeMadeAgain) {
    const auto paused = std::pair<int, std::string>{4001, std::string(screen_paused_text)};
    auto v = streaming_viewer();
    const auto first = monitors->created().front();
    monitors->fail_with("the screen is locked");
    screen->end_display(first.display_id);
    while (v->read()) {
    }
    ASSERT_TRUE(v->ended()) << "the tablet kept a screen that shows nothing";
    EXPECT_EQ(v->close_reason(), paused);
    ASSERT_TRUE(app->wait_for("display-error", 1));

    auto again = viewer();
    again->send_text(hello(first.width, first.height));
    EXPECT_FALSE(again->read());
    ASSERT_TRUE(again->ended());
    EXPECT_EQ(again->close_reason(), paused) << "while the desktop refuses, the tablet waits";
    EXPECT_EQ(monitors->live(), 0);

    monitors->fail_with(std::nullopt);
    auto back = viewer();
    back->send_text(hello(first.width, first.height));
    ASSERT_TRUE(app->wait_for("streaming-started", 2));
    ASSERT_EQ(monitors->created().size(), 2u);
    EXPECT_EQ(monitors->created().back().width, first.width);
    EXPECT_EQ(monitors->created().back().height, first.height);
    screen->set_image(monitors->created().back().display_id, fakes::FakeImage::solid(first.width, first.height, 1, 2, 3));
    EXPECT_TRUE(back->read()) << "no picture from the screen made again";
}

TEST_F(Stream, InputReachesTheMonitorInItsOwnPointsAndJunkIsIgnored) {
    auto v = streaming_viewer();
    v->send_text("}{");
    v->send_text(R"({"type":"zoom","x":1})");
    v->send_text(hello(4000, 4000));  // ignored: the display keeps its size
    v->send_text(R"({"type":"move","x":10,"y":20.5})");
    ASSERT_TRUE(eventually([&] { return events->posted().size() == 1; }));
    const auto posted = events->posted();
    EXPECT_EQ(posted[0], fakes::PostedEvent(fakes::MouseEvent{MouseAction::move, {10, 20.5}}));
    EXPECT_EQ(monitors->created().size(), 1u);
}

TEST_F(Stream, ViewerCountRisesAndFallsWithEveryViewer) {
    std::vector<std::unique_ptr<WsClient>> viewers;
    for (int i = 1; i <= 3; ++i) {
        viewers.push_back(viewer());
        ASSERT_TRUE(app->wait_for("clients", i));
    }
    viewers[0]->send_text(hello(1024, 768));
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    viewers.clear();
    ASSERT_TRUE(app->wait_for("clients", 6));
    EXPECT_EQ(app->payloads("clients"), (std::vector<std::string>{"1", "2", "3", "2", "1", "0"}));
    EXPECT_EQ(client_count->load(), 0u);
    EXPECT_EQ(monitors->live(), 1);  // the display outlives its viewers
}

TEST_F(Stream, AViewerThatGoesLetsGoOfWhatItHeld) {
    using fakes::KeyEvent;
    using fakes::MouseEvent;
    using platform::NamedKey;
    struct Case {
        const char* name;
        bool session_ends;  // else the tablet's socket closes
    };
    for (const auto c : {Case{"the tablet goes", false}, Case{"the session ends", true}}) {
        SCOPED_TRACE(c.name);
        events->clear();
        auto v = streaming_viewer();
        v->send_text(R"({"type":"down","x":10,"y":20,"button":0})");
        v->send_text(R"({"type":"move","x":30,"y":40})");
        v->send_text(R"({"type":"key","key":"Shift","down":true})");
        ASSERT_TRUE(eventually([&] { return events->posted().size() == 3; }));
        if (c.session_ends) {
            session_end->close();
            display->close();
        }
        v.reset();
        ASSERT_TRUE(eventually([&] { return events->posted().size() == 5; }));
        const auto posted = events->posted();
        EXPECT_EQ(posted[3], fakes::PostedEvent(MouseEvent{MouseAction::left_up, {30, 40}}));
        EXPECT_EQ(posted[4], fakes::PostedEvent(KeyEvent{NamedKey::shift, false}));
    }
}

TEST_F(Stream, SlowViewerSkipsToTheOldestHeldFrameWhileAnotherGetsEveryFrame) {
    auto fast = streaming_viewer();
    // A small receive buffer fills quickly when its reader sleeps.
    auto slow = std::make_unique<WsClient>(port, with_token("/stream"), 4096);
    auto tx = frame_sender();
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 2; }));
    const int count = 60;
    const std::size_t size = 512 * 1024;
    for (int i = 0; i < count; ++i) {
        tx->send(Frame{jpeg(size, std::uint8_t(i)), i, 0, 1280, 800, true});
        auto cursor = fast->read();
        ASSERT_TRUE(cursor);
        EXPECT_EQ(cursor->data, R"({"x":)" + std::to_string(i) + R"(,"y":0,"visible":true,"w":1280,"h":800})");
        auto picture = fast->read();
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->data.size(), size);
        EXPECT_EQ(std::uint8_t(picture->data[0]), std::uint8_t(i));
    }
    // The slow viewer got a first run of frames, then the four still held.
    std::vector<int> seen;
    while (seen.empty() || seen.back() != count - 1) {
        auto cursor = slow->read();
        ASSERT_TRUE(cursor);
        ASSERT_TRUE(cursor->text);
        const int i = std::stoi(cursor->data.substr(5));
        auto picture = slow->read();
        ASSERT_TRUE(picture);
        EXPECT_EQ(std::uint8_t(picture->data[0]), std::uint8_t(i));
        seen.push_back(i);
    }
    // Frames were skipped, the order held, and after falling behind the viewer
    // went on with the oldest frame still held: the last four all arrived.
    EXPECT_EQ(seen.front(), 0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()) && std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    EXPECT_LT(seen.size(), std::size_t(count)) << "the slow viewer skipped nothing";
    ASSERT_GE(seen.size(), 4u);
    const std::vector<int> held(seen.end() - 4, seen.end());
    EXPECT_EQ(held, (std::vector<int>{count - 4, count - 3, count - 2, count - 1}));
}

TEST_F(Stream, SessionEndClosesSocketsAndAppliesNothingAfterwards) {
    auto waiting = viewer();
    ASSERT_TRUE(app->wait_for("clients", 1));
    auto streaming = viewer();
    streaming->send_text(hello(1280, 800));
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    auto audio_socket = std::make_unique<WsClient>(port, with_token("/audio"));
    ASSERT_TRUE(audio_socket->read());  // the header
    ASSERT_TRUE(app->wait_for("clients", 2));
    auto tx = frame_sender();
    ASSERT_TRUE(eventually([&] { return tx->receiver_count() == 1; }));  // the other one still waits for its greeting

    // Moves keep coming while the session ends.
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        for (int i = 0; !stop; ++i) {
            try {
                streaming->send_text(R"({"type":"move","x":)" + std::to_string(i % 100) + R"(,"y":1})");
            } catch (const std::exception&) {
                break;
            }
        }
    });
    ASSERT_TRUE(eventually([&] { return !events->posted().empty(); }));
    session_end->close();
    const auto applied = events->posted().size();
    display->close();
    stop = true;
    mover.join();

    EXPECT_FALSE(waiting->read());
    EXPECT_TRUE(waiting->ended());
    EXPECT_FALSE(audio_socket->read());
    EXPECT_TRUE(audio_socket->ended());
    std::optional<WsClient::Message> m;
    while ((m = streaming->read())) {
    }
    EXPECT_TRUE(streaming->ended());
    ASSERT_TRUE(app->wait_for("clients", 4));
    EXPECT_EQ(app->payloads("clients").back(), "0");
    EXPECT_EQ(events->posted().size(), applied);
    // Every handler let go of its receiving end.
    EXPECT_TRUE(eventually([&] { return tx->receiver_count() == 0; }));
}

TEST_F(Stream, ViewerAfterTheSessionEndedIsClosedAtOnce) {
    session_end->close();
    auto v = viewer();
    v->send_text(hello(1024, 768));
    EXPECT_FALSE(v->read());
    EXPECT_TRUE(v->ended());
    EXPECT_EQ(monitors->create_calls(), 0);
}

}  // namespace
}  // namespace vantrel::testing
