// The session's display as one thing: the monitor, its capture thread and its
// channel exist together, are made once however many tablets greet at once,
// and go together at the session's end.
#include "server/display_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_screen.hpp"
#include "fakes/fake_virtual_monitors.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// True once the condition holds; false after a generous wait.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return condition();
}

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
    EXPECT_FALSE(refused.error().paused) << "no screen was ended: the tablet has nothing to wait for";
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

// Waits on a view for the frame that says the desktop ended the screen,
// passing pictures before it; false when none comes.
bool ended_frame_comes(DisplayView& view) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto got = view.rx.try_recv())
            if (auto* frame = std::get_if<Frame>(&*got); frame && frame->ended) return true;
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

TEST_F(DisplayStreamTest, AScreenTheDesktopEndsIsMadeAgainOnceTheDesktopAllowsIt) {
    auto greeted = stream.greet(1024, 768);
    ASSERT_TRUE(greeted);
    auto& view = greeted->view;
    screen->set_image(view.display_id, fakes::FakeImage::solid(1024, 768, 9, 9, 9));
    ASSERT_TRUE(next_frame(view));

    // The screen locks: the desktop ends the monitor and makes none while locked.
    monitors->fail_with("the screen is locked");
    screen->end_display(view.display_id);
    ASSERT_TRUE(ended_frame_comes(view)) << "the viewers were not told";
    EXPECT_FALSE(stream.join()) << "a page that comes now would get a screen that shows nothing";
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto refused = stream.greet(1024, 768);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().paused) << "the tablet must wait and ask again";
        EXPECT_EQ(refused.error().reason, "the screen is locked") << "the window sees why";
        EXPECT_EQ(monitors->live(), 0) << "the ended monitor stays behind";
    }

    // Unlocked: the next greeting makes the screen again at the tablet's size.
    monitors->fail_with(std::nullopt);
    auto back = stream.greet(1024, 768);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->created);
    EXPECT_NE(back->view.display_id, view.display_id);
    EXPECT_EQ(back->view.geometry.size, (platform::PixelSize{1024, 768}));
    EXPECT_EQ(monitors->live(), 1);
    screen->set_image(back->view.display_id, fakes::FakeImage::solid(1024, 768, 1, 2, 3));
    auto frame = next_frame(back->view);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->ended);

    // Once a screen was made again, a failure is no pause any more.
    back->hold.reset();
    stream.close();
}

TEST_F(DisplayStreamTest, NothingIsMadeAfterTheSessionEnded) {
    stream.close();
    auto refused = stream.greet(1024, 768);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().session_ended);
    EXPECT_EQ(monitors->create_calls(), 0);
}

// Each tablet its own screen: a registry keyed by the tablet the page names.
class TabletScreensTest : public ::testing::Test {
protected:
    std::shared_ptr<fakes::FakeScreen> screen = std::make_shared<fakes::FakeScreen>();
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors = std::make_shared<fakes::FakeVirtualMonitors>(screen);
    std::shared_ptr<std::atomic<std::int64_t>> now_s = std::make_shared<std::atomic<std::int64_t>>(1000);
    std::mutex told_mutex;
    std::vector<std::vector<ScreenInfo>> told;  // what the window was told, in order
    DisplayStream stream{monitors, 30, 52,
                         DisplayStream::Options{ScreensMode::each,
                                                [now = now_s] {
                                                    return std::chrono::steady_clock::time_point(
                                                        std::chrono::seconds(now->load()));
                                                },
                                                [this](const std::vector<ScreenInfo>& screens) {
                                                    std::lock_guard lock(told_mutex);
                                                    told.push_back(screens);
                                                }}};
    std::vector<ScreenInfo> last_told() {
        std::lock_guard lock(told_mutex);
        return told.empty() ? std::vector<ScreenInfo>{} : told.back();
    }

    // A page of the tablet: it shows the secret its tablet was given, as the page keeps it.
    DisplayStream::Greeted greet(std::uint32_t w, std::uint32_t h, std::string_view tablet) {
        auto g = stream.greet(w, h, tablet, secrets[std::string(tablet)]);
        if (!g) throw std::runtime_error("refused: " + g.error().reason);  // fails the test
        if (!g->secret.empty()) secrets[g->tablet] = g->secret;
        return std::move(*g);
    }
    std::map<std::string, std::string> secrets;
    void pass(std::chrono::seconds s) { *now_s += s.count(); }
    // Screens given up are removed off the caller's thread.
    bool live_becomes(int n) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (monitors->live() != n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return monitors->live() == n;
    }
};

TEST_F(TabletScreensTest, EachTabletGetsAScreenOfItsOwnSizeAndPagesOfOneTabletShareIt) {
    auto a = greet(1280, 800, "tablet-a");
    auto b = greet(2732, 2048, "tablet-b");
    auto a_again = greet(640, 640, "tablet-a");
    EXPECT_TRUE(a.created);
    EXPECT_TRUE(b.created);
    EXPECT_FALSE(a_again.created);
    EXPECT_EQ(monitors->live(), 2);
    EXPECT_NE(a.view.display_id, b.view.display_id);
    EXPECT_EQ(a_again.view.display_id, a.view.display_id);
    EXPECT_EQ(b.view.geometry.size, (platform::PixelSize{2560, 2048}));  // clamped as a shared screen is
    const std::vector<ScreenInfo> both{{a.view.display_id, {1280, 800}, 2}, {b.view.display_id, {2560, 2048}, 1}};
    EXPECT_EQ(stream.screens_now(), both);
    EXPECT_EQ(last_told(), both);
    a_again.hold.reset();
    EXPECT_EQ(last_told()[0].viewers, 1u);
    // Each its own: nobody joins without saying who it is.
    EXPECT_FALSE(stream.join());
}

TEST_F(TabletScreensTest, ATabletThatComesBackInTimeFindsItsScreenAndLaterItIsRemoved) {
    auto first = greet(1280, 800, "tablet-a");
    const auto id = first.view.display_id;
    greet(1280, 800, "tablet-a");  // a second page that has already gone
    first.hold.reset();
    pass(59s);
    stream.sweep();
    EXPECT_EQ(monitors->live(), 1);
    auto back = greet(1024, 768, "tablet-a");
    EXPECT_FALSE(back.created);
    EXPECT_EQ(back.view.display_id, id);

    back.hold.reset();
    pass(30s);
    stream.sweep();
    EXPECT_EQ(monitors->live(), 1) << "the return time starts again when the tablet leaves again";
    pass(30s);
    stream.sweep();
    EXPECT_TRUE(live_becomes(0));
    EXPECT_TRUE(stream.screens_now().empty());
    EXPECT_TRUE(last_told().empty()) << "the window still lists a screen that went";
    auto anew = greet(1024, 768, "tablet-a");
    EXPECT_TRUE(anew.created);
    EXPECT_EQ(anew.view.geometry.size, (platform::PixelSize{1024, 768}));
}

// A page that knows a tablet's id (read off the tablet, or guessed) but not
// the secret the computer gave that tablet gets a screen of its own instead
// of joining and driving the tablet's screen unseen.
TEST_F(TabletScreensTest, ATabletsScreenIsJoinedOnlyWithItsSecret) {
    auto a = greet(1280, 800, "tablet-a");
    EXPECT_EQ(a.tablet, "tablet-a");
    ASSERT_GE(a.secret.size(), 16u);
    const struct {
        const char* name;
        std::string secret;
    } cases[] = {
        {"no secret", ""},
        {"a wrong secret", std::string(a.secret.size(), 'x')},
        {"the start of the secret", a.secret.substr(0, 16)},
    };
    std::vector<DisplayStream::Greeted> others;
    for (const auto& c : cases) {
        auto other = stream.greet(1024, 768, "tablet-a", c.secret);
        ASSERT_TRUE(other) << c.name << ": " << other.error().reason;
        EXPECT_TRUE(other->created) << c.name;
        EXPECT_NE(other->view.display_id, a.view.display_id) << c.name;
        EXPECT_NE(other->tablet, "tablet-a") << c.name;
        EXPECT_NE(other->secret, a.secret) << c.name;
        // The new id and secret take that page back to its own screen.
        auto again = stream.greet(1024, 768, other->tablet, other->secret);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->view.display_id, other->view.display_id) << c.name;
        others.push_back(std::move(*other));
    }
    auto back = stream.greet(640, 640, "tablet-a", a.secret);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->created);
    EXPECT_EQ(back->view.display_id, a.view.display_id);
    EXPECT_EQ(back->secret, a.secret);
}

TEST_F(TabletScreensTest, APageThatDoesNotSayWhichTabletItIsTakesItsScreenAlongWhenItLeaves) {
    auto one = greet(1280, 800, "");
    auto other = greet(1280, 800, "");
    EXPECT_NE(one.view.display_id, other.view.display_id);
    one.hold.reset();
    EXPECT_TRUE(live_becomes(1));
}

TEST_F(TabletScreensTest, AFifthTabletIsRefusedUntilAScreenIsFree) {
    std::vector<DisplayStream::Greeted> four;
    for (const char* t : {"t1", "t2", "t3", "t4"}) four.push_back(greet(800, 600, t));
    auto fifth = stream.greet(800, 600, "t5", secrets["t5"]);
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error().reason, too_many_tablets_text);
    EXPECT_EQ(monitors->create_calls(), 4);
    // A page of a tablet that has a screen still gets in.
    EXPECT_TRUE(stream.greet(800, 600, "t2", secrets["t2"]));

    // One tablet leaves: its screen waits for it, then makes room once the
    // desktop has removed it; until then it is still one of the four.
    four[0].hold.reset();
    EXPECT_FALSE(stream.greet(800, 600, "t5", secrets["t5"]));
    monitors->hold_removals(true);
    pass(tablet_return_time);
    EXPECT_FALSE(stream.greet(800, 600, "t5", secrets["t5"]));
    ASSERT_TRUE(eventually([&] { return monitors->waiting_removals() == 1; }));
    EXPECT_FALSE(stream.greet(800, 600, "t5", secrets["t5"])) << "a screen being removed was not counted";
    monitors->hold_removals(false);
    ASSERT_TRUE(live_becomes(3));
    auto in = stream.greet(1024, 768, "t5", secrets["t5"]);
    ASSERT_TRUE(in) << in.error().reason;
    EXPECT_TRUE(in->created);
    EXPECT_TRUE(live_becomes(4));
}

// Pages that say no tablet id take their screen along when they leave; one
// that cycles such pages while the desktop is slow to remove monitors never
// holds more than four at once.
TEST_F(TabletScreensTest, ScreensBeingRemovedCountTowardsTheFour) {
    monitors->hold_removals(true);
    int made = 0;
    for (int i = 0; i < 8; ++i) {
        auto page = stream.greet(800, 600, "", secrets[""]);
        if (!page) {
            EXPECT_EQ(page.error().reason, too_many_tablets_text);
            continue;
        }
        ++made;
        page->hold.reset();  // the page reloads: its screen is removed
    }
    EXPECT_EQ(made, 4);
    EXPECT_LE(monitors->live(), 4);
    monitors->hold_removals(false);
    EXPECT_TRUE(live_becomes(0));
    EXPECT_TRUE(stream.greet(800, 600, "", secrets[""])) << "room again once the desktop removed them";
}

TEST_F(TabletScreensTest, AScreenThatCannotBeMadeLeavesNothingBehind) {
    monitors->fail_with("no free output for a virtual monitor");
    for (const char* t : {"t1", "t2", "t3", "t4", "t5"}) {
        auto refused = stream.greet(800, 600, t, secrets[t]);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().reason, "no free output for a virtual monitor");
    }
    monitors->fail_with(std::nullopt);
    EXPECT_TRUE(stream.greet(800, 600, "t6", secrets["t6"]));
    EXPECT_EQ(stream.screens_now().size(), 1u);
}

TEST_F(TabletScreensTest, WhileTheDesktopAllowsNoScreenEveryTabletWaits) {
    auto a = greet(1280, 800, "tablet-a");
    monitors->fail_with("the screen is locked");
    screen->end_display(a.view.display_id);
    ASSERT_TRUE(ended_frame_comes(a.view));
    a.hold.reset();
    for (const char* tablet : {"tablet-a", "tablet-b"}) {
        auto refused = stream.greet(1024, 768, tablet, secrets[tablet]);
        ASSERT_FALSE(refused) << tablet;
        EXPECT_TRUE(refused.error().paused) << tablet;
    }
    monitors->fail_with(std::nullopt);
    auto back = greet(1280, 800, "tablet-a");
    EXPECT_TRUE(back.created);
    EXPECT_EQ(back.view.geometry.size, (platform::PixelSize{1280, 800}));
    monitors->fail_with("no free output for a virtual monitor");
    auto refused = stream.greet(1024, 768, "tablet-c", secrets["tablet-c"]);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().paused) << "the desktop allows screens again: this failure is its own";
}

TEST_F(TabletScreensTest, TheSessionsEndRemovesEveryScreenAndTheOnesWaitingForTheirTablet) {
    auto a = greet(1280, 800, "tablet-a");
    { auto b = greet(1024, 768, "tablet-b"); }
    stream.close();
    EXPECT_EQ(monitors->live(), 0);
    EXPECT_FALSE(stream.greet(800, 600, "tablet-a", secrets["tablet-a"]));
}

TEST(ScreensSetting, OnlyEachGivesEveryTabletItsOwnScreen) {
    EXPECT_EQ(screens_mode("each"), ScreensMode::each);
    for (const char* other : {"share", "", "Each", "each ", "both"}) EXPECT_EQ(screens_mode(other), ScreensMode::share);
}

TEST_F(DisplayStreamTest, SharedTabletsJoinOneScreenWhateverTheySayTheyAre) {
    auto a = stream.greet(1280, 800, "tablet-a");
    auto b = stream.greet(1024, 768, "tablet-b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->view.display_id, b->view.display_id);
    EXPECT_EQ(monitors->create_calls(), 1);
    EXPECT_TRUE(a->tablet.empty() && a->secret.empty()) << "a shared screen needs no secret";
    a->hold.reset();
    b->hold.reset();
    EXPECT_EQ(monitors->live(), 1) << "a shared screen lasts until the session ends";
}

// "Retina, scaled": the tablet's own pixels, drawn at two pixels a point.
TEST(ScaledScreens, TheDesktopIsAskedToDrawTwiceAsLargeAndTheUserIsToldWhenItCannot) {
    struct Case {
        const char* desktop;
        bool draws_scaled;
        double input_scale;  // pixels per input point the viewers' input is mapped by
        bool noted;
    };
    const Case cases[] = {{"draws scaled", true, 2, false}, {"cannot scale (X11)", false, 1, true}};
    for (const auto& c : cases) {
        auto monitors = std::make_shared<fakes::FakeVirtualMonitors>();
        monitors->draw_scaled(c.draws_scaled);
        std::vector<std::string> notes;
        DisplayStream::Options options;
        options.scale = 2;
        options.on_note = [&](const std::string& note) { notes.push_back(note); };
        DisplayStream stream(monitors, 30, 52, std::move(options));
        // A tablet of odd pixels: the monitor is made of whole points.
        auto greeted = stream.greet(2049, 1537);
        ASSERT_TRUE(greeted) << c.desktop;
        ASSERT_EQ(monitors->created().size(), 1u);
        EXPECT_EQ(monitors->created()[0].scale_asked, 2u) << c.desktop;
        EXPECT_EQ(greeted->view.geometry.size, (platform::PixelSize{2048, 1536})) << c.desktop;
        EXPECT_EQ(greeted->view.geometry.scale, c.input_scale) << c.desktop;
        EXPECT_EQ(greeted->view.geometry.to_points({2047, 1535}),
                  (platform::Point{2047 / c.input_scale, 1535 / c.input_scale}))
            << c.desktop;
        EXPECT_EQ(notes.size(), c.noted ? 1u : 0u) << c.desktop;
        if (c.noted) {
            EXPECT_NE(notes[0].find("\"Retina\""), std::string::npos) << notes[0];
        }
    }
    // Without the setting nothing is asked of the desktop.
    auto monitors = std::make_shared<fakes::FakeVirtualMonitors>();
    DisplayStream plain(monitors, 30, 52);
    ASSERT_TRUE(plain.greet(2049, 1537));
    EXPECT_EQ(monitors->created()[0].scale_asked, 1u);
    EXPECT_EQ(monitors->created()[0].width, 2049u);
}

}  // namespace
}  // namespace vantrel
