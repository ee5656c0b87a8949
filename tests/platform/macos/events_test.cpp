// Input as CoreGraphics events: types, buttons, key codes, wheel values, the
// global point, and the source/event life of each posting.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "input/apply_input.hpp"
#include "platform/macos/mac_events.hpp"
#include "recording_graphics.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingGraphics;
using Log = std::vector<std::string>;

// The display whose bounds have origin 1440,0 in Rig, so a point maps to global coordinates by
// adding that origin: 100.5,-3 becomes 1540.5,-3.
constexpr DisplayId display = 9;

struct Rig {
    RecordingGraphics graphics;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<MacEvents> events;
    input::HeldInput held;

    Rig() {
        graphics.bounds[display] = {{1440, 0}, {1024, 768}};
        // MacEvents takes the graphics ops, the display, and the shared alive flag.
        events = std::make_shared<MacEvents>(graphics.ops(), display, alive);
    }
    // With this size and factor, tablet points land one to one on the display: Down at 100,50
    // becomes 1540,50 below.
    void apply(const vantrel::ClientMsg& msg) { input::apply_input(msg, held, {{1024, 768}, 1}, *events); }
    // The calls that created events, without the source and post bookkeeping.
    Log created() const {
        Log out;
        for (const auto& line : graphics.log)
            if (line.starts_with("mouse ") || line.starts_with("scroll ") || line.starts_with("key ")) out.push_back(line);
        return out;
    }
    void expect_clean() const {
        EXPECT_TRUE(graphics.live().empty()) << graphics.live().front();
        EXPECT_TRUE(graphics.objects.faults.empty()) << graphics.objects.faults.front();
    }
};

TEST(MacEvents, EachMouseActionHasItsTypeAndButtonAtTheGlobalPoint) {
    struct Case {
        MouseAction action;
        std::uint32_t type, button;
    };
    // Event types are 5 for move, 6 for drag, 1 and 2 for left down and up, and 3 and 4 for right
    // down and up. The button is 0 for left-side actions and 1 for right.
    for (const Case c : {Case{MouseAction::move, 5, 0}, Case{MouseAction::drag, 6, 0},
                         Case{MouseAction::left_down, 1, 0}, Case{MouseAction::left_up, 2, 0},
                         Case{MouseAction::right_down, 3, 1}, Case{MouseAction::right_up, 4, 1}}) {
        Rig rig;
        rig.events->post_mouse(c.action, {100.5, -3});
        const std::string event = "mouse source#1 type " + std::to_string(c.type) + " at 1540.5,-3 button " +
                                  std::to_string(c.button) + " -> event#1";
        // Presses and releases carry their click count, as the system's own do.
        const bool click = c.action != MouseAction::move && c.action != MouseAction::drag;
        // Each posting creates a source, reads the display bounds, creates the event, and releases
        // the source right away. It then posts the event to tap 0 and releases the event.
        Log expected{"source 1 -> source#1", "bounds 9", event, "release source#1"};
        if (click) expected.push_back("field 1 of event#1 = 1");
        expected.insert(expected.end(), {"post 0 event#1", "release event#1"});
        EXPECT_EQ(rig.graphics.log, expected);
        // mouse_event_code gives the same type and button pair that was posted.
        EXPECT_EQ(mouse_event_code(c.action), (MouseEventCode{c.type, c.button}));
        rig.expect_clean();
    }
}

// A double tap on the tablet is a double click on the Mac only if the second
// press says so: applications read the click count, not the timing.
TEST(MacEvents, PressesOnOneSpotWithinTheDoubleClickIntervalCountAsOneClickMore) {
    using namespace std::chrono_literals;
    struct Step {
        MouseAction action;
        Point at;
        std::chrono::milliseconds after;  // since the sequence began
    };
    struct Case {
        const char* name;
        double interval;  // the user's double-click interval, seconds
        std::vector<Step> steps;
        std::vector<std::int64_t> counts;  // of each step's event
    };
    const auto L = MouseAction::left_down, l = MouseAction::left_up;
    const auto R = MouseAction::right_down, r = MouseAction::right_up;
    // A press counts one more only when it follows the previous press of the same button within
    // the interval and near the same spot. 102,99 is near 100,100, but 140,100 is not. A release
    // carries the count of its press. In the triple tap, each press is 300 ms after the one
    // before, so the count reaches 3.
    const Case cases[] = {
        {"a double tap", 0.5, {{L, {100, 100}, 0ms}, {l, {100, 100}, 80ms}, {L, {102, 99}, 250ms}, {l, {102, 99}, 300ms}},
         {1, 1, 2, 2}},
        {"a triple tap", 0.5,
         {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {L, {100, 100}, 300ms}, {l, {100, 100}, 350ms},
          {L, {100, 100}, 600ms}, {l, {100, 100}, 650ms}},
         {1, 1, 2, 2, 3, 3}},
        {"too late for the interval", 0.5, {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {L, {100, 100}, 600ms}},
         {1, 1, 1}},
        {"a user's longer interval", 1.0, {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {L, {100, 100}, 900ms}},
         {1, 1, 2}},
        {"another spot", 0.5, {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {L, {140, 100}, 200ms}}, {1, 1, 1}},
        {"another button", 0.5, {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {R, {100, 100}, 200ms}, {r, {100, 100}, 250ms}},
         {1, 1, 1, 1}},
        {"no interval known", 0, {{L, {100, 100}, 0ms}, {l, {100, 100}, 50ms}, {L, {100, 100}, 100ms}}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The double-click interval the recording graphics reports, in seconds. An interval of 0
        // never counts a second press.
        rig.graphics.double_click_seconds = c.interval;
        const auto start = MacEvents::Clock::now();
        auto at = start;
        // The clock is injected as a lambda that returns at, so each step can set the time seen by
        // the following post.
        MacEvents events(rig.graphics.ops(), display, rig.alive, [&] { return at; });
        for (const auto& step : c.steps) {
            at = start + step.after;
            events.post_mouse(step.action, step.at);
        }
        std::vector<std::int64_t> counts;
        for (const auto& line : rig.graphics.log)
            if (line.starts_with("field 1 of ")) counts.push_back(std::stoll(line.substr(line.rfind(' ') + 1)));
        EXPECT_EQ(counts, c.counts) << c.name;
        rig.expect_clean();
    }
}

TEST(MacEvents, BoundsAreReadAgainForEveryEvent) {
    Rig rig;
    rig.events->post_mouse(MouseAction::move, {10, 10});
    // The bounds are read again for each event: 10,10 with the new origin -800,200 lands at
    // -790,210, and each event uses a fresh source.
    rig.graphics.bounds[display] = {{-800, 200}, {1024, 768}};  // the user moved the monitor
    rig.events->post_mouse(MouseAction::move, {10, 10});
    EXPECT_EQ(rig.created(), (Log{"mouse source#1 type 5 at 1450,10 button 0 -> event#1",
                                  "mouse source#2 type 5 at -790,210 button 0 -> event#2"}));
}

TEST(MacEvents, TabletGesturesBecomeDragsBetweenLeftPressAndRelease) {
    Rig rig;
    // The third field of Down and Up selects the button: 0 gives the left actions, and 2 gives the
    // right (types 3 and 4, button 1).
    rig.apply(vantrel::Down{100, 50, 0});
    // A move while the left button is held becomes a drag (type 6). After the release, moves are
    // plain moves again.
    rig.apply(vantrel::Move{120, 60});
    rig.apply(vantrel::Up{120, 60, 0});
    rig.apply(vantrel::Move{121, 61});
    rig.apply(vantrel::Down{10, 10, 2});
    rig.apply(vantrel::Up{10, 10, 2});
    rig.apply(vantrel::Move{5, 5});
    EXPECT_EQ(rig.created(), (Log{
                                 "mouse source#1 type 1 at 1540,50 button 0 -> event#1",
                                 "mouse source#2 type 6 at 1560,60 button 0 -> event#2",
                                 "mouse source#3 type 2 at 1560,60 button 0 -> event#3",
                                 "mouse source#4 type 5 at 1561,61 button 0 -> event#4",
                                 "mouse source#5 type 3 at 1450,10 button 1 -> event#5",
                                 "mouse source#6 type 4 at 1450,10 button 1 -> event#6",
                                 "mouse source#7 type 5 at 1445,5 button 0 -> event#7",
                             }));
    rig.expect_clean();
}

// The page's positive dy scrolls down, as a wheel turned towards the user;
// Quartz's positive wheel value scrolls up. One pixel event, vertical first.
TEST(MacEvents, ScrollIsOnePixelEventWithVerticalFirstAndQuartzSigns) {
    Rig rig;
    // The first wheel is -dy and the second is -dx, with a trailing 0 and units 0. So -3,7 gives
    // -7 3.
    rig.events->post_scroll(-3, 7);
    // Negating the maxima fits in int32: 2147483647 and -2147483647.
    rig.events->post_scroll(std::numeric_limits<std::int32_t>::max(), -std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(rig.created(), (Log{"scroll source#1 units 0 wheels 2: -7 3 0 -> event#1",
                                  "scroll source#2 units 0 wheels 2: 2147483647 -2147483647 0 -> event#2"}));
    // No position: the scroll acts where the pointer is.
    EXPECT_EQ(std::ranges::count(rig.graphics.log, std::string("bounds 9")), 0);
    rig.expect_clean();

    struct Case {
        std::int32_t dx, dy;
        ScrollWheels wheels;
    };
    // scroll_wheels negates each delta. INT32_MIN has no positive counterpart, so it saturates to
    // INT32_MAX instead of overflowing.
    for (const Case c : {Case{0, 53, {-53, 0}},   // the page moves on down: content up
                         Case{0, -53, {53, 0}},   // back up
                         Case{40, 0, {0, -40}},   // on to the right
                         Case{-40, 0, {0, 40}},
                         Case{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                              {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()}}})
        EXPECT_EQ(scroll_wheels(c.dx, c.dy), c.wheels) << c.dx << "," << c.dy;
}

TEST(MacEvents, SpecialKeysPostTheirVirtualKeyCodes) {
    // " " and "Space" both map to 49. Named keys post only their key code, never text.
    const std::pair<const char*, int> table[] = {
        {" ", 49},         {"Space", 49},      {"Tab", 48},       {"Enter", 36},      {"Backspace", 51},
        {"Delete", 117},   {"Escape", 53},     {"ArrowLeft", 123}, {"ArrowRight", 124}, {"ArrowDown", 125},
        {"ArrowUp", 126},  {"Shift", 56},      {"Control", 59},   {"Alt", 58},        {"Meta", 55},
    };
    for (const auto& [name, code] : table) {
        for (bool down : {true, false}) {
            Rig rig;
            rig.apply(vantrel::Key{name, down});
            EXPECT_EQ(rig.created(), (Log{"key source#1 " + std::to_string(code) + (down ? " down" : " up") +
                                          " -> event#1"}))
                << name;
            // No Unicode text is set on the events of named keys.
            EXPECT_TRUE(rig.graphics.texts.empty());
            rig.expect_clean();
        }
    }
}

// Applications may read the key code and keep one character per key event:
// every character gets a press and a release of its own, a surrogate pair
// staying together.
TEST(MacEvents, TextIsTypedOneCharacterPerPressAndRelease) {
    struct Case {
        vantrel::ClientMsg msg;
        std::vector<std::u16string> typed;  // one entry per character, in order
    };
    // The emoji is one character of two UTF-16 units and stays in one event. A Key carrying a
    // single non-named character types it on press and does nothing on release, and an unknown
    // name such as "F5" types nothing.
    const Case cases[] = {
        {vantrel::Text{"hello"}, {u"h", u"e", u"l", u"l", u"o"}},
        {vantrel::Text{"\xF0\x9F\x98\x80"}, {u"\U0001F600"}},  // one emoji: a surrogate pair
        {vantrel::Text{"a\xF0\x9F\x98\x80\xC3\xA9"}, {u"a", u"\U0001F600", u"\u00E9"}},
        {vantrel::Text{""}, {}},
        {vantrel::Key{"\xC3\xA9", true}, {u"\u00E9"}},
        {vantrel::Key{"\xC3\xA9", false}, {}},
        {vantrel::Key{"F5", true}, {}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.apply(c.msg);
        Log expected;
        std::vector<std::u16string> texts;
        // Sources and events are both numbered by n, since each half of each character makes
        // exactly one of each.
        int n = 0;
        for (const auto& character : c.typed) {
            const std::string units = std::to_string(character.size()) + " units";
            for (const char* half : {" down", " up"}) {
                const std::string source = "source#" + std::to_string(++n), event = "event#" + std::to_string(n);
                // Each half creates a source, creates a key event with code 0, releases the
                // source, sets the character's UTF-16 units, posts the event, and releases it.
                expected.insert(expected.end(), {"source 1 -> " + source, "key " + source + " 0" + half + " -> " + event,
                                                 "release " + source, "unicode " + event + " " + units,
                                                 "post 0 " + event, "release " + event});
                texts.push_back(character);
            }
        }
        EXPECT_EQ(rig.graphics.log, expected);
        EXPECT_EQ(rig.graphics.texts, texts);
        rig.expect_clean();
    }
}

// A paste cut short: once stop is asked, no further character starts, and
// the one being typed is released.
TEST(MacEvents, TextStopsBetweenCharactersWhenAsked) {
    // Counted in posts: 0 stops before anything, 2 stops after a's press and release, and 3 stops
    // after b's press, so b's release is still posted, giving 4 typed events.
    for (int stop_after_posts : {0, 2, 3}) {
        Rig rig;
        StopSource stop;
        if (stop_after_posts == 0) stop.request_stop();
        auto ops = rig.graphics.ops();
        int posts = 0;
        auto post = ops->event_post;
        // Wraps the recorded post so that it counts posts and requests the stop right after the
        // chosen one.
        ops->event_post = [&, post](std::uint32_t tap, CfRef event) {
            post(tap, event);
            if (++posts == stop_after_posts) stop.request_stop();
        };
        MacEvents events(ops, display, rig.alive);
        // The stop is checked between characters, so a character already started is always
        // finished with its release.
        events.post_text(u"abc", stop.token());
        // Stopped after a's release: only a; stopped after b's press: b is still released.
        const std::size_t typed = stop_after_posts == 0 ? 0 : stop_after_posts == 2 ? 2 : 4;
        EXPECT_EQ(rig.graphics.texts.size(), typed) << stop_after_posts;
        rig.expect_clean();
    }
}

TEST(MacEvents, PlatformFailuresDropOnlyTheirOwnEvent) {
    struct Case {
        const char* name;
        // failing_sources and failing_events hold the creation numbers, starting at 1, of the
        // sources and events the recording returns nil for.
        std::set<int> failing_sources, failing_events;
        void (*act)(MacEvents&);
        Log log;
    };
    // Without a source, nothing else happens for that key. Without an event, the source is still
    // released and nothing is posted. For text, a failed press still posts the release, and a
    // failed release source leaves only the press.
    const Case cases[] = {
        {"no source", {1}, {}, [](MacEvents& e) { e.post_key(NamedKey::tab, true); }, {"source 1 -> nil"}},
        {"no event",
         {},
         {1},
         [](MacEvents& e) { e.post_key(NamedKey::tab, true); },
         {"source 1 -> source#1", "key source#1 48 down -> nil", "release source#1"}},
        {"no source for the press",
         {1},
         {},
         [](MacEvents& e) { e.post_text(u"a"); },
         {"source 1 -> nil", "source 1 -> source#1", "key source#1 0 up -> event#1", "release source#1",
          "unicode event#1 1 units", "post 0 event#1", "release event#1"}},
        {"no event for the press",
         {},
         {1},
         [](MacEvents& e) { e.post_text(u"a"); },
         {"source 1 -> source#1", "key source#1 0 down -> nil", "release source#1", "source 1 -> source#2",
          "key source#2 0 up -> event#1", "release source#2", "unicode event#1 1 units", "post 0 event#1",
          "release event#1"}},
        {"no source for the release",
         {2},
         {},
         [](MacEvents& e) { e.post_text(u"a"); },
         {"source 1 -> source#1", "key source#1 0 down -> event#1", "release source#1", "unicode event#1 1 units",
          "post 0 event#1", "release event#1", "source 1 -> nil"}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.graphics.failing_sources = c.failing_sources;
        rig.graphics.failing_events = c.failing_events;
        // Each case runs on the rig's own MacEvents, so the numbering starts at 1 for every case.
        c.act(*rig.events);
        EXPECT_EQ(rig.graphics.log, c.log) << c.name;
        // Every source and event that was made is released even on these paths.
        rig.expect_clean();
    }
}

}  // namespace
}  // namespace vantrel::platform::macos
