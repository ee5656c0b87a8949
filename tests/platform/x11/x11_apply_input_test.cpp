// The tablet's messages through input injection and the X11 backend together:
// monitor-relative points land at the matching global points on the monitor.
#include "x_test_support.hpp"

#include <X11/keysym.h>

#include "input/apply_input.hpp"
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel {
namespace {

using namespace x11_test;

// The test window is placed at global x 1280, where the created monitor lies. So monitor point
// (100, 50) appears as root point (1380, 50), and the window receives the events.
class X11ApplyInput : public ::testing::Test {
protected:
    void SetUp() override {
        auto monitor = backend_.monitors->create(1280, 800);
        ASSERT_TRUE(monitor.has_value()) << monitor.error();
        monitor_ = std::move(*monitor);
        window_ = std::make_unique<TestWindow>(1280, 0, 1280, 800, 0x404040);
        // A second connection to the fixture display queries the pointer independently of the
        // backend.
        probe_ = open_fixture_display();
    }
    void TearDown() override {
        window_.reset();
        monitor_.reset();
    }
    void apply(const ClientMsg& msg) {
        // held_ persists between calls, so a later Up or release matches an earlier Down. The
        // monitor's size and scale map the message's points onto it.
        input::apply_input(msg, held_, {monitor_->size(), monitor_->scale()}, *monitor_->input());
    }

    // A member initializer, so the backend exists before SetUp creates the monitor.
    platform::X11Backend backend_ = platform::make_x11_backend(fixture_display());
    std::unique_ptr<platform::VirtualMonitor> monitor_;
    input::HeldInput held_;
    std::unique_ptr<TestWindow> window_;
    DisplayPtr probe_;
};

TEST_F(X11ApplyInput, DownMoveUpAtMonitorPointsAreAPressADragAndARelease) {
    apply(Down{100, 50, 0});
    apply(Move{120, 60});
    apply(Up{120, 60, 0});
    apply(Move{130, 70});
    ASSERT_TRUE(eventually([&] { return window_->events_of({ButtonRelease}).size() == 1; }));
    auto press = window_->events_of({ButtonPress});
    ASSERT_EQ(press.size(), 1u);
    // The message's button 0 arrives as X button 1, at 1280 + 100 = 1380 on the root.
    EXPECT_EQ((std::tuple{press[0].button, press[0].x_root, press[0].y_root}), (std::tuple{1u, 1380, 50}));
    // The last Move (130, 70) leaves the pointer at 1280 + 130 = 1410, 70.
    EXPECT_TRUE(eventually([&] { return pointer(probe_.get()) == std::pair{1410, 70}; }));
    // The motions may reach the window after the pointer has moved on.
    bool dragged = false, moved_after_release = false;
    // The result is not asserted here. The two flags are checked separately below, so each failure
    // is reported on its own.
    eventually([&] {
        for (auto& e : window_->events_of({MotionNotify})) {
            // Button1Mask set means the motion happened while the button was held, which is the
            // drag. Clear means the button was already released.
            if (e.x == 120 && e.y == 60 && (e.state & Button1Mask)) dragged = true;
            if (e.x == 130 && e.y == 70 && !(e.state & Button1Mask)) moved_after_release = true;
        }
        return dragged && moved_after_release;
    });
    EXPECT_TRUE(dragged);
    EXPECT_TRUE(moved_after_release);
}

TEST_F(X11ApplyInput, AReleaseAfterTheMonitorWentStillLetsGoOfTheButton) {
    apply(Down{100, 50, 0});
    ASSERT_TRUE(eventually([&] { return window_->events_of({ButtonPress}).size() == 1; }));
    // The input sink is kept after its monitor is reset, so it can still post.
    auto input = monitor_->input();
    monitor_.reset();  // the output shows nothing any more: its points mean nothing
    input->post_mouse(platform::MouseAction::move, {5, 5});
    // The release must still let go of button 1, or the button would stay held on the X server.
    input->post_mouse(platform::MouseAction::left_up, {5, 5});
    EXPECT_TRUE(eventually([&] {
        Window root = None, child = None;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(probe_.get(), DefaultRootWindow(probe_.get()), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return (mask & Button1Mask) == 0;
    }));
    // Root point (5, 5) is where the unmapped point would land if the gone monitor's coordinates
    // were still posted.
    EXPECT_NE(pointer(probe_.get()), (std::pair{5, 5})) << "a point of a gone monitor was posted";
}

TEST_F(X11ApplyInput, RightButtonScrollKeysAndText) {
    // Button 2 in the message arrives as X button 3. The scroll adds two presses of X button 5,
    // the usual downward-scroll button, giving 3, 5, 5.
    apply(Down{10, 10, 2});
    apply(Up{10, 10, 2});
    apply(Scroll{0, 105.6});  // rounds to 106: two clicks down
    apply(Key{"Enter", true});
    apply(Key{"Enter", false});
    apply(Key{"é", true});
    apply(Key{"é", false});  // releases of characters do nothing
    apply(Text{"ж😀"});
    std::vector<unsigned> buttons;
    ASSERT_TRUE(eventually([&] { return window_->events_of({ButtonPress}).size() == 3; }));
    for (auto& e : window_->events_of({ButtonPress})) buttons.push_back(e.button);
    EXPECT_EQ(buttons, (std::vector<unsigned>{3, 5, 5}));
    // Both releases produce no KeyPress. The text's two characters arrive as Unicode keysyms after
    // Return and é, in order.
    std::vector<KeySym> expected{XK_Return, XK_eacute, 0x01000436, 0x0101F600}, typed;
    eventually([&] {
        typed.clear();
        for (auto& e : window_->events_of({KeyPress})) typed.push_back(e.keysym);
        // The wait stops at four or more presses. The exact comparison that follows then rejects
        // any extra or reordered keys.
        return typed.size() >= expected.size();
    });
    EXPECT_EQ(typed, expected);
}

}  // namespace
}  // namespace vantrel
