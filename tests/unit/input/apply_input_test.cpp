/*
 * Tests input::apply_input and input::release_held. apply_input turns one tablet message (Down,
 * Move, Up, Scroll, Key or Text) into platform events, using that tablet's HeldInput and the
 * monitor's geometry; release_held lets go of whatever the tablet still holds. The fixture runs
 * messages in order through one HeldInput against a FakeEvents recorder and returns what was
 * posted. The tests pin drag tracking, clamping to the monitor, pixel-to-point scaling, scroll
 * placement and rounding, the key table and UTF-8 to UTF-16 conversion.
 */
#include "input/apply_input.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fakes/fake_events.hpp"
#include "input/utf.hpp"

using namespace vantrel;
using namespace vantrel::fakes;
using platform::MouseAction;
using platform::NamedKey;
using platform::Point;

namespace {

// One tablet's connection on a monitor of one point per pixel.
class ApplyInput : public ::testing::Test {
protected:
    // Clears only the recorded events. held carries over between calls, which lets a test preset
    // left_button_down or build on an earlier apply.
    std::vector<PostedEvent> apply(const std::vector<ClientMsg>& msgs) {
        events.clear();
        for (const auto& m : msgs) input::apply_input(m, held, geometry, events);
        return events.posted();
    }

    // A 1280 by 800 pixel picture at scale 1, so points equal pixels and valid coordinates run 0
    // to 1279 and 0 to 799.
    MonitorGeometry geometry{{1280, 800}, 1};
    input::HeldInput held;
    FakeEvents events;
};

// Down with button 0 sets left_button_down, so the next Move posts a drag. Up clears it, so the
// last Move posts a plain move with its fractions kept.
TEST_F(ApplyInput, LeftPressTurnsMovesIntoDragsUntilRelease) {
    auto posted = apply({
        Down{100, 50, 0},
        Move{120, 60},
        Up{120, 60, 0},
        Move{121.5, 60.25},
    });
    EXPECT_EQ(posted, (std::vector<PostedEvent>{
                          MouseEvent{MouseAction::left_down, Point{100, 50}},
                          MouseEvent{MouseAction::drag, Point{120, 60}},
                          MouseEvent{MouseAction::left_up, Point{120, 60}},
                          MouseEvent{MouseAction::move, Point{121.5, 60.25}},
                      }));
    EXPECT_FALSE(held.left_button_down);
}

TEST_F(ApplyInput, ButtonsOtherThanLeftLeaveTheDragStateAlone) {
    struct ButtonCase {
        std::uint8_t button;
        MouseAction down, up;
    };
    // Buttons 1 and 255 post left presses and button 2 posts right ones, yet none of them changes
    // left_button_down. The Move in between is a drag only when the preset said so.
    for (auto c : {ButtonCase{2, MouseAction::right_down, MouseAction::right_up},
                   ButtonCase{1, MouseAction::left_down, MouseAction::left_up},
                   ButtonCase{255, MouseAction::left_down, MouseAction::left_up}}) {
        for (bool dragging : {false, true}) {
            held.left_button_down = dragging;
            auto posted = apply({Down{10, 10, c.button}, Move{11, 12}, Up{11, 12, c.button}});
            const auto move = dragging ? MouseAction::drag : MouseAction::move;
            EXPECT_EQ(posted, (std::vector<PostedEvent>{MouseEvent{c.down, Point{10, 10}},
                                                        MouseEvent{move, Point{11, 12}},
                                                        MouseEvent{c.up, Point{11, 12}}}))
                << "button " << int(c.button) << " dragging " << dragging;
            EXPECT_EQ(held.left_button_down, dragging) << "button " << int(c.button);
        }
    }
}

TEST_F(ApplyInput, OneTabletsDragIsNotAnothersMove) {
    input::HeldInput other;
    apply({Down{10, 10, 0}});
    events.clear();
    // A second HeldInput stands for another tablet, so the first one's held left button does not
    // make this Move a drag.
    input::apply_input(Move{30, 30}, other, geometry, events);
    EXPECT_EQ(events.posted(), (std::vector<PostedEvent>{MouseEvent{MouseAction::move, Point{30, 30}}}));
}

// A point outside the picture would click on the user's other screens, where
// the tablet cannot see: it stays on the monitor's edge. Inside, nothing moves.
TEST_F(ApplyInput, PointsOutsideTheMonitorStayOnItsEdge) {
    struct Case {
        Point sent, posted;
    };
    // Each axis is clamped to its last pixel: x -3000 gives 0, y 5000.25 gives 799 and 1279.5
    // gives 1279. A point inside, such as 640.25, 400.75, passes through unchanged.
    for (const Case c : {Case{{-3000, 400}, {0, 400}}, Case{{-10, 5000.25}, {0, 799}},
                         Case{{1e6, -1e6}, {1279, 0}}, Case{{1280, 800}, {1279, 799}},
                         Case{{1279.5, 799.5}, {1279, 799}}, Case{{0, 0}, {0, 0}},
                         Case{{640.25, 400.75}, {640.25, 400.75}}}) {
        auto posted = apply({Down{c.sent.x, c.sent.y, 0}});
        EXPECT_EQ(posted, (std::vector<PostedEvent>{MouseEvent{MouseAction::left_down, c.posted}}))
            << c.sent.x << "," << c.sent.y;
        // Each Down leaves the left button held, so held is reset before the next case.
        held = {};
    }
}

TEST_F(ApplyInput, AScaledMonitorTakesPicturePixelsAsPoints) {
    // At scale 2 a 2560 by 1600 pixel picture is 1280 by 800 points, so pixel 2000, 1001 halves to
    // point 1000, 500.5.
    geometry = MonitorGeometry{{2560, 1600}, 2};
    auto posted = apply({Down{2000, 1001, 0}, Up{2000, 1001, 0}});
    EXPECT_EQ(posted, (std::vector<PostedEvent>{MouseEvent{MouseAction::left_down, Point{1000, 500.5}},
                                                MouseEvent{MouseAction::left_up, Point{1000, 500.5}}}));
}

TEST_F(ApplyInput, WhatTheTabletStillHoldsIsReleasedOnce) {
    struct Case {
        const char* name;
        std::vector<ClientMsg> before;
        std::vector<PostedEvent> released;
    };
    // Each case builds up held input and lists what release_held must post. A held button gives
    // its left or right up at the last point, and each named key still down gives one key up
    // however often it was pressed. Typed text is not held.
    const std::vector<Case> cases = {
        {"nothing held", {Down{5, 5, 0}, Up{5, 5, 0}, Key{"Shift", true}, Key{"Shift", false}}, {}},
        {"a drag in progress", {Down{5, 5, 0}, Move{40, 50}}, {MouseEvent{MouseAction::left_up, Point{40, 50}}}},
        {"a left press of another button", {Down{7, 8, 1}}, {MouseEvent{MouseAction::left_up, Point{7, 8}}}},
        {"the right button", {Down{9, 9, 2}}, {MouseEvent{MouseAction::right_up, Point{9, 9}}}},
        {"keys from a hardware keyboard",
         {Key{"Control", true}, Key{"Backspace", true}, Key{"a", true}},
         {KeyEvent{NamedKey::backspace, false}, KeyEvent{NamedKey::control, false}}},
        {"a key pressed twice is released once", {Key{"ArrowUp", true}, Key{"ArrowUp", true}},
         {KeyEvent{NamedKey::arrow_up, false}}},
    };
    for (const auto& c : cases) {
        held = {};
        apply(c.before);
        events.clear();
        input::release_held(held, events);
        auto released = events.posted();
        // Keys come out in the table's order whatever order they went down in.
        EXPECT_EQ(released.size(), c.released.size()) << c.name;
        for (const auto& e : c.released)
            EXPECT_NE(std::find(released.begin(), released.end(), e), released.end()) << c.name;
        events.clear();
        // After the first release held is empty, so a second call posts nothing.
        input::release_held(held, events);
        EXPECT_TRUE(events.posted().empty()) << c.name << ": released twice";
        EXPECT_FALSE(held.left_button_down) << c.name;
    }
}

TEST_F(ApplyInput, KeysAndTextNeedNoPlace) {
    EXPECT_EQ(apply({Key{"Tab", true}, Text{"a"}}),
              (std::vector<PostedEvent>{KeyEvent{NamedKey::tab, true}, TextEvent{u"a"}}));
}

// The pointer is shared: the user's mouse or another tablet may have taken it
// to another screen since this tablet's last touch, and a scroll goes wherever
// the pointer is.
TEST_F(ApplyInput, ScrollsLandAtTheTabletsOwnLastPoint) {
    // A scroll first moves the pointer back to this tablet's last point, as a move or, with the
    // left button held, as a drag. It is dropped when there is no point yet.
    struct Case {
        const char* name;
        std::vector<ClientMsg> msgs;
        std::vector<PostedEvent> want;
    } cases[] = {
        {"no point yet: the scroll is dropped", {Scroll{0, 1}}, {}},
        {"after a tap, the pointer goes back to it first",
         {Down{100, 50, 0}, Up{100, 50, 0}, Scroll{0, 3}},
         {MouseEvent{MouseAction::left_down, {100, 50}}, MouseEvent{MouseAction::left_up, {100, 50}},
          MouseEvent{MouseAction::move, {100, 50}}, ScrollEvent{0, 3}}},
        {"each scroll of a gesture brings it back",
         {Move{10, 20}, Scroll{0, 1}, Scroll{2, 0}},
         {MouseEvent{MouseAction::move, {10, 20}}, MouseEvent{MouseAction::move, {10, 20}}, ScrollEvent{0, 1},
          MouseEvent{MouseAction::move, {10, 20}}, ScrollEvent{2, 0}}},
        {"while the left button is held, the way back is a drag",
         {Down{5, 6, 0}, Scroll{0, 1}},
         {MouseEvent{MouseAction::left_down, {5, 6}}, MouseEvent{MouseAction::drag, {5, 6}}, ScrollEvent{0, 1}}},
    };
    for (const auto& c : cases) {
        held = {};
        EXPECT_EQ(apply(c.msgs), c.want) << c.name;
    }
}

TEST_F(ApplyInput, ScrollRoundsHalvesAwayFromZeroAndSaturates) {
    constexpr auto max = std::numeric_limits<std::int32_t>::max();
    constexpr auto min = std::numeric_limits<std::int32_t>::min();
    const double inf = std::numeric_limits<double>::infinity();
    struct ScrollCase {
        double dx, dy;
        std::int32_t want_dx, want_dy;
    };
    // Values round half away from zero (-2.5 to -3, 7.49 to 7, -0.5 to -1) and clamp to the int32
    // range, infinities included. A NaN gives 0.
    for (auto c : {ScrollCase{-2.5, 7.49, -3, 7}, ScrollCase{2.5, -7.5, 3, -8}, ScrollCase{0.49, -0.49, 0, 0},
                   ScrollCase{-0.5, 0.5, -1, 1}, ScrollCase{2147483647.4, -2147483648.4, max, min},
                   ScrollCase{2147483647.5, -2147483648.5, max, min}, ScrollCase{1e300, -1e300, max, min},
                   ScrollCase{inf, -inf, max, min}, ScrollCase{std::nan(""), 3, 0, 3}}) {
        auto posted = apply({Move{1, 1}, Scroll{c.dx, c.dy}});
        // The first Move, then the scroll's move back, then the scroll itself make three events.
        ASSERT_EQ(posted.size(), 3u);
        EXPECT_EQ(posted.back(), PostedEvent(ScrollEvent{c.want_dx, c.want_dy})) << c.dx << ", " << c.dy;
    }
}

TEST_F(ApplyInput, KeysFollowTheKeyRule) {
    struct KeyCase {
        std::string key;
        bool down;
        std::vector<PostedEvent> expected;
    };
    // Keys in the named table post a key event on press and on release. Any other key that is
    // exactly one Unicode scalar in valid UTF-8 posts that scalar as text on press and nothing on
    // release. Everything else posts nothing, including lower-case enter and ill-formed bytes.
    const std::vector<KeyCase> cases = {
        {"Backspace", true, {KeyEvent{NamedKey::backspace, true}}},
        {"Backspace", false, {KeyEvent{NamedKey::backspace, false}}},
        {" ", true, {KeyEvent{NamedKey::space, true}}},
        {"Space", false, {KeyEvent{NamedKey::space, false}}},
        {"Tab", true, {KeyEvent{NamedKey::tab, true}}},
        {"Enter", true, {KeyEvent{NamedKey::enter, true}}},
        {"Delete", true, {KeyEvent{NamedKey::forward_delete, true}}},
        {"Escape", true, {KeyEvent{NamedKey::escape, true}}},
        {"ArrowLeft", true, {KeyEvent{NamedKey::arrow_left, true}}},
        {"ArrowRight", true, {KeyEvent{NamedKey::arrow_right, true}}},
        {"ArrowDown", true, {KeyEvent{NamedKey::arrow_down, true}}},
        {"ArrowUp", false, {KeyEvent{NamedKey::arrow_up, false}}},
        {"Shift", true, {KeyEvent{NamedKey::shift, true}}},
        {"Control", true, {KeyEvent{NamedKey::control, true}}},
        {"Alt", true, {KeyEvent{NamedKey::alt, true}}},
        {"Meta", true, {KeyEvent{NamedKey::meta, true}}},
        // Ordinary characters type on press only.
        {"a", true, {TextEvent{u"a"}}},
        {"a", false, {}},
        {"\xc3\xa9", true, {TextEvent{u"\u00e9"}}},  // é
        {"\xc3\xa9", false, {}},
        {"\xe2\x82\xac", true, {TextEvent{u"\u20ac"}}},                 // €
        {"\xf0\x9f\x98\x80", true, {TextEvent{u"\U0001F600"}}},         // one emoji, four bytes
        // Not in the table and not one character.
        {"F5", true, {}},
        {"", true, {}},
        {"enter", true, {}},
        {"e\xcc\x81", true, {}},       // e + combining accent: two scalars
        {"\xc3", true, {}},            // truncated sequence
        {"\xed\xa0\x80", true, {}},    // an encoded surrogate
        {"\xc0\xaf", true, {}},        // overlong
        {"\xf4\x90\x80\x80", true, {}},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply({Key{c.key, c.down}}), c.expected) << "key '" << c.key << "' down " << c.down;
    }
}

TEST_F(ApplyInput, TextTravelsWholeOnOneEvent) {
    struct TextCase {
        std::string text;
        std::u16string units;
    };
    // Text becomes one TextEvent holding the whole string in UTF-16. A four-byte character becomes
    // a surrogate pair, an embedded NUL is kept, and 10000 characters stay in a single event.
    const std::vector<TextCase> cases = {
        {"hello", u"hello"},
        {"", u""},
        {"\xf0\x9f\x98\x80", u"\xD83D\xDE00"},  // a surrogate pair
        {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z", u"a\u00e9\u20ac\U0001F600z"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {std::string(10000, 'x'), std::u16string(10000, u'x')},
    };
    for (const auto& c : cases) {
        auto posted = apply({Text{c.text}});
        EXPECT_EQ(posted, (std::vector<PostedEvent>{TextEvent{c.units}})) << c.text.substr(0, 20);
    }
    EXPECT_EQ(apply({Text{"hello"}}).size(), 1u);
}

// Each ill-formed byte gets its own U+FFFD, so the truncated two-byte prefix gives two and the
// encoded surrogate three. U+10FFFF, the highest scalar, converts normally.
TEST(Utf8ToUtf16, ReplacesEachIllFormedByte) {
    EXPECT_EQ(input::utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(input::utf8_to_utf16("\xe2\x82"), u"\uFFFD\uFFFD");
    EXPECT_EQ(input::utf8_to_utf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(input::utf8_to_utf16("\xf4\x8f\xbf\xbf"), u"\U0010FFFF");
}

}  // namespace
