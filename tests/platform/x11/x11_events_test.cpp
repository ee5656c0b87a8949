// Input through the events contract on the dummy Xorg server, received by a
// test window that covers a virtual monitor: buttons, drags, wheel clicks,
// named keys and text, including characters the keymap lacks.
#include "x_test_support.hpp"

#include <thread>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "platform/linux/x11/x11_backend.hpp"
#include "platform/stop.hpp"

namespace vantrel {
namespace {

using namespace x11_test;
using platform::MouseAction;
using platform::NamedKey;

// Returns the server's keymap flattened per keycode as a count followed by that many keysyms. Two
// mappings then compare equal when their symbols match, even if their keysyms-per-keycode widths
// differ.
std::vector<KeySym> keyboard_mapping(Display* d) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    // The reply holds (max - min + 1) rows of `per` keysyms, one row per keycode from min upward.
    KeySym* syms = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &per);
    std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
    XFree(syms);
    // Trailing NoSymbol columns carry no meaning; compare per keycode without them.
    std::vector<KeySym> trimmed;
    for (int k = 0; k <= max - min; ++k) {
        int last = per;
        while (last > 0 && out[std::size_t(k * per + last - 1)] == NoSymbol) --last;
        trimmed.push_back(KeySym(last));
        trimmed.insert(trimmed.end(), out.begin() + k * per, out.begin() + k * per + last);
    }
    return trimmed;
}

class X11Events : public ::testing::Test {
protected:
    // The test window covers the monitor exactly at global (1280, 0), so a monitor point equals
    // the window-relative point of the events it receives. `probe_` is a separate connection for
    // reading the pointer and the keymap.
    void SetUp() override {
        auto monitor = backend_.monitors->create(1280, 800);
        ASSERT_TRUE(monitor.has_value()) << monitor.error();
        monitor_ = std::move(*monitor);
        window_ = std::make_unique<TestWindow>(1280, 0, 1280, 800, 0x202020);
        probe_ = open_fixture_display();
    }
    // Destroys the window while the monitor it covers still exists, before the fixture itself is
    // destroyed.
    void TearDown() override {
        window_.reset();
        monitor_.reset();
    }

    // Returns whatever has arrived even if `count` was never reached, so callers assert the size
    // themselves.
    std::vector<RecordedEvent> wait_for(std::initializer_list<int> types, std::size_t count) {
        eventually([&] { return window_->events_of(types).size() >= count; });
        return window_->events_of(types);
    }
    // Keysyms of the key presses, without the modifiers pressed to reach them.
    std::vector<KeySym> typed(std::size_t count) {
        std::vector<KeySym> out;
        // The list is rebuilt on every try. With count 0, the first try already succeeds and
        // returns what has arrived.
        eventually([&] {
            out.clear();
            for (auto& e : window_->events_of({KeyPress}))
                if (e.keysym != XK_Shift_L && e.keysym != XK_ISO_Level3_Shift) out.push_back(e.keysym);
            return out.size() >= count;
        });
        return out;
    }

    platform::X11Backend backend_ = platform::make_x11_backend(fixture_display());
    std::unique_ptr<platform::VirtualMonitor> monitor_;
    std::unique_ptr<TestWindow> window_;
    DisplayPtr probe_;
};

TEST_F(X11Events, PressDragReleaseReachTheWindowAtMonitorPoints) {
    backend_.events->post_mouse(MouseAction::left_down, {1280 + 100, 50});
    backend_.events->post_mouse(MouseAction::drag, {1280 + 120, 60});
    backend_.events->post_mouse(MouseAction::left_up, {1280 + 120, 60});
    // A drag reaches the window as motion, not as button events, so exactly one press and one
    // release are expected.
    auto buttons = wait_for({ButtonPress, ButtonRelease}, 2);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].type, ButtonPress);
    EXPECT_EQ(buttons[0].button, 1u);
    // Monitor (100, 50) is window (100, 50) and root x 1280 + 100 = 1380.
    EXPECT_EQ((std::tuple{buttons[0].x, buttons[0].y, buttons[0].x_root}), (std::tuple{100, 50, 1380}));
    EXPECT_EQ(buttons[1].type, ButtonRelease);
    EXPECT_EQ(buttons[1].button, 1u);
    EXPECT_EQ((std::pair{buttons[1].x, buttons[1].y}), (std::pair{120, 60}));

    auto drags = window_->events_of({MotionNotify});
    // Only motion reported with button 1 held counts as the drag.
    auto held = std::find_if(drags.begin(), drags.end(), [](auto& e) { return e.state & Button1Mask; });
    ASSERT_NE(held, drags.end()) << "no motion with button 1 held";
    EXPECT_EQ((std::pair{held->x, held->y}), (std::pair{120, 60}));
    // After the release the pointer stays where the drag ended, at global (1400, 60).
    EXPECT_EQ(pointer(probe_.get()), (std::pair{1400, 60}));
}

TEST_F(X11Events, MoveWithoutButtonIsPlainMotion) {
    backend_.events->post_mouse(MouseAction::move, {1280 + 640, 400});
    auto moves = wait_for({MotionNotify}, 1);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ((std::pair{moves.back().x, moves.back().y}), (std::pair{640, 400}));
    // No button mask means the move was not turned into a drag.
    EXPECT_EQ(moves.back().state & (Button1Mask | Button3Mask), 0u);
}

TEST_F(X11Events, RightButton) {
    backend_.events->post_mouse(MouseAction::right_down, {1280 + 220, 300});
    backend_.events->post_mouse(MouseAction::right_up, {1280 + 220, 300});
    auto buttons = wait_for({ButtonPress, ButtonRelease}, 2);
    ASSERT_EQ(buttons.size(), 2u);
    for (auto& b : buttons) {
        EXPECT_EQ(b.button, 3u);
        EXPECT_EQ((std::pair{b.x, b.y}), (std::pair{220, 300}));
    }
}

// One wheel click is 53 px, and buttons 4, 5, 6 are up, down and left. -60 gives one left click
// and keeps -7. Two -30 steps total -60, so one up click is sent and -7 is kept. Then -46 plus the
// carried -7 is -53, one more left click.
TEST_F(X11Events, ScrollingSendsWheelClicksWithRemaindersCarried) {
    backend_.events->post_mouse(MouseAction::move, {1280 + 10, 10});
    backend_.events->post_scroll(0, 2 * 53);  // two clicks down
    backend_.events->post_scroll(-60, 0);     // one click left, 7 px left over
    backend_.events->post_scroll(0, -30);     // nothing yet
    backend_.events->post_scroll(0, -30);     // together one click up
    backend_.events->post_scroll(-46, 0);     // with the 7 carried: one more click left
    auto presses = wait_for({ButtonPress}, 5);
    std::vector<unsigned> buttons;
    for (auto& p : presses) buttons.push_back(p.button);
    EXPECT_EQ(buttons, (std::vector<unsigned>{5, 5, 6, 4, 6}));
    EXPECT_EQ(wait_for({ButtonRelease}, 5).size(), 5u);
}

TEST_F(X11Events, NamedKeysArriveAsTheirKeysyms) {
    struct Case {
        NamedKey key;
        KeySym keysym;
    } cases[] = {
        {NamedKey::enter, XK_Return},     {NamedKey::tab, XK_Tab},
        {NamedKey::backspace, XK_BackSpace}, {NamedKey::forward_delete, XK_Delete},
        {NamedKey::escape, XK_Escape},    {NamedKey::space, XK_space},
        {NamedKey::arrow_left, XK_Left},  {NamedKey::arrow_right, XK_Right},
        {NamedKey::arrow_up, XK_Up},      {NamedKey::arrow_down, XK_Down},
        {NamedKey::control, XK_Control_L}, {NamedKey::alt, XK_Alt_L},
        {NamedKey::meta, XK_Super_L},     {NamedKey::shift, XK_Shift_L},
    };
    for (auto& c : cases) {
        // Cleared per case so that each case sees only its own press and release.
        window_->clear();
        backend_.events->post_key(c.key, true);
        backend_.events->post_key(c.key, false);
        auto keys = wait_for({KeyPress, KeyRelease}, 2);
        ASSERT_EQ(keys.size(), 2u) << XKeysymToString(c.keysym);
        EXPECT_EQ(keys[0].type, KeyPress);
        EXPECT_EQ(keys[1].type, KeyRelease);
        EXPECT_EQ(keys[0].keysym, c.keysym) << XKeysymToString(c.keysym);
    }
}

TEST_F(X11Events, TextTypesEveryCharacterAndGivesTheKeymapBack) {
    auto keymap_before = keyboard_mapping(probe_.get());
    // Lower and upper case, a space, é (not on a US keymap), € and ж (on no US level),
    // an emoji outside the basic plane (a surrogate pair), CR LF as one Return, a tab.
    backend_.events->post_text(u"aZ é€ж😀\r\n\t!");
    backend_.events->post_text(u"é");  // again: the borrowed keycode still carries it
    std::vector<KeySym> expected{XK_a, XK_Z, XK_space, XK_eacute, 0x010020AC, 0x01000436, 0x0101F600,
                                 XK_Return, XK_Tab, XK_exclam, XK_eacute};
    EXPECT_EQ(typed(expected.size()), expected);
    auto presses = window_->events_of({KeyPress});
    // Each é press's keycode is read from the recorded `button` field; both presses must share one
    // keycode.
    std::vector<unsigned> eacute_keycodes;
    for (auto& e : presses)
        if (e.keysym == XK_eacute) eacute_keycodes.push_back(e.button);
    ASSERT_EQ(eacute_keycodes.size(), 2u);
    EXPECT_EQ(eacute_keycodes[0], eacute_keycodes[1]);
    // The keymap is compared only after typing, so the borrowed keycodes may be returned later.
    EXPECT_TRUE(eventually([&] { return keyboard_mapping(probe_.get()) == keymap_before; }))
        << "the keymap must be given back after typing";
}

TEST_F(X11Events, KeymapIsGivenBackWhenTheBackendGoes) {
    auto keymap_before = keyboard_mapping(probe_.get());
    {
        // The backend is a temporary; only its events object lives on, and it is destroyed at the
        // end of the block.
        auto events = platform::make_x11_backend(fixture_display()).events;
        events->post_text(u"ж");
        EXPECT_EQ(typed(1), std::vector<KeySym>{0x01000436});
    }
    // Checked at once, not eventually: destroying the events object must already have restored the
    // keymap.
    EXPECT_EQ(keyboard_mapping(probe_.get()), keymap_before);
}

TEST_F(X11Events, TextWithMoreForeignCharactersThanSpareKeycodesTypesInOrder) {
    auto keymap_before = keyboard_mapping(probe_.get());
    std::u16string text;
    std::vector<KeySym> expected;
    // Multiples of 50 in 0x4E00..0x4E9F are 20000, 20050 and 20100. An x follows each of them, so
    // 163 keysyms are expected.
    for (char16_t c = 0x4E00; c < 0x4E00 + 160; ++c) {  // 160 different CJK characters, more than spare keycodes
        text += c;
        expected.push_back(0x01000000 + c);
        if (c % 50 == 0) {  // now and then a character of the keymap in between
            text += u"x";
            expected.push_back(XK_x);
        }
    }
    backend_.events->post_text(text);
    auto got = typed(expected.size());
    ASSERT_EQ(got.size(), expected.size());
    // Stops at the first mismatch, so a reordering reports a single index.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(got[i], expected[i]) << "character " << i;
    EXPECT_TRUE(eventually([&] { return keyboard_mapping(probe_.get()) == keymap_before; }));
}

TEST_F(X11Events, ALongForeignTextIsCutShortOnRequestWhileThePointerGoesOn) {
    auto keymap_before = keyboard_mapping(probe_.get());
    std::u16string text;
    for (char16_t c = 0x4E00; c < 0x4E00 + 1500; ++c) text += c;  // many rounds of lent keycodes
    StopSource stop;
    // The paste runs on its own thread so the pointer move and the stop request below happen while
    // it types.
    std::thread paste([&] { backend_.events->post_text(text, stop.token()); });
    // Waits until the paste has typed something before the other input is posted.
    ASSERT_FALSE(typed(1).empty());
    // Another tablet's pointer is not held up by the paste.
    backend_.events->post_mouse(MouseAction::move, {1280 + 77, 66});
    EXPECT_TRUE(eventually([&] { return pointer(probe_.get()) == std::pair{1280 + 77, 66}; }));
    stop.request_stop();
    paste.join();
    backend_.events->post_text(u"z");  // typing works again, after what the paste typed
    std::vector<KeySym> all;
    EXPECT_TRUE(eventually([&] {
        // With `typed(0)`, each try returns every key press seen so far.
        all = typed(0);
        return !all.empty() && all.back() == KeySym(XK_z);
    }));
    // Fewer than 1500 + 1 presses means the stop cut the paste short.
    EXPECT_LT(all.size(), text.size() + 1) << "the whole paste was typed";
    EXPECT_TRUE(eventually([&] { return keyboard_mapping(probe_.get()) == keymap_before; }));
}

TEST_F(X11Events, EmptyTextTypesNothing) {
    // Empty text must type nothing, so the only key press that arrives is the Escape posted next.
    backend_.events->post_text(u"");
    backend_.events->post_key(NamedKey::escape, true);
    backend_.events->post_key(NamedKey::escape, false);
    auto keys = wait_for({KeyPress}, 1);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keysym, XK_Escape);
}

}  // namespace
}  // namespace vantrel
