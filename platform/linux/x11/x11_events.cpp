#include "x11_events.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

namespace vantrel::platform::x11 {
namespace {

int to_x_coordinate(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::lround(v), -32768L, 32767L));  // the protocol's 16-bit coordinates
}

// The core keyboard mapping read fresh from the server: our connection never
// reads events, so Xlib's cached copy would miss layout changes.
class KeyboardMap {
public:
    explicit KeyboardMap(Display* display) {
        XDisplayKeycodes(display, &min_, &max_);
        KeySym* syms = XGetKeyboardMapping(display, KeyCode(min_), max_ - min_ + 1, &per_);
        if (syms) {
            syms_.assign(syms, syms + std::size_t(max_ - min_ + 1) * per_);
            XFree(syms);
        }
    }
    KeySym at(int keycode, int column) const {
        if (syms_.empty() || column >= per_ || keycode < min_ || keycode > max_) return NoSymbol;
        return syms_[std::size_t(keycode - min_) * per_ + column];
    }
    // A keycode whose first column (no modifiers) is the keysym, 0 when none.
    KeyCode plain_keycode(KeySym keysym) const {
        for (int k = min_; k <= max_; ++k)
            if (at(k, 0) == keysym) return KeyCode(k);
        return 0;
    }
    // Keycode and the modifiers of group 1 that type the keysym: columns
    // 0 (none), 1 (Shift), 4 (AltGr), 5 (Shift+AltGr) of the core mapping.
    struct Stroke {
        KeyCode keycode = 0;
        bool shift = false;
        bool level3 = false;
    };
    std::optional<Stroke> find(KeySym keysym, bool level3_available) const {
        static constexpr struct { int column; bool shift, level3; } columns[] = {
            {0, false, false}, {1, true, false}, {4, false, true}, {5, true, true}};
        for (auto c : columns) {
            if (c.level3 && !level3_available) continue;
            for (int k = min_; k <= max_; ++k)
                if (at(k, c.column) == keysym) return Stroke{KeyCode(k), c.shift, c.level3};
        }
        return std::nullopt;
    }
    // Keycodes with no symbol at all, highest first (furthest from real keys).
    std::vector<KeyCode> spare_keycodes() const {
        std::vector<KeyCode> out;
        for (int k = max_; k >= min_; --k) {
            bool empty = true;
            for (int c = 0; c < per_ && empty; ++c) empty = at(k, c) == NoSymbol;
            if (empty) out.push_back(KeyCode(k));
        }
        return out;
    }
    int per_keycode() const { return per_; }

private:
    int min_ = 8, max_ = 255, per_ = 0;
    std::vector<KeySym> syms_;
};

void tap(Display* display, const KeyboardMap::Stroke& stroke, KeyCode shift, KeyCode level3) {
    if (stroke.shift && shift) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    if (stroke.level3 && level3) XTestFakeKeyEvent(display, level3, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, False, CurrentTime);
    if (stroke.level3 && level3) XTestFakeKeyEvent(display, level3, False, CurrentTime);
    if (stroke.shift && shift) XTestFakeKeyEvent(display, shift, False, CurrentTime);
}

// Maps keycodes to keysyms (the same with and without Shift), one request per
// run of adjacent keycodes: every request makes every client re-read its
// keymap, so fewer requests leave the clients less to catch up on.
void map_keycodes(Display* display, const std::map<KeyCode, KeySym>& keys, int per_keycode) {
    int width = std::max(per_keycode, 2);
    auto it = keys.begin();
    while (it != keys.end()) {
        int first = it->first;
        std::vector<KeySym> syms;
        int next = first;  // an int: the run may end at keycode 255
        for (; it != keys.end() && it->first == next; ++it, ++next) {
            syms.push_back(it->second);
            syms.push_back(it->second);
            syms.insert(syms.end(), std::size_t(width - 2), NoSymbol);
        }
        XChangeKeyboardMapping(display, first, width, syms.data(), next - first);
    }
    XSync(display, False);
}

}  // namespace

Display* X11Events::connection() {
    if (connection_ && connection_->broken()) connection_.reset();
    if (!connection_) {
        auto opened = XConnection::open(display_name_);
        if (!opened) return nullptr;
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(opened->get(), &event_base, &error_base, &major, &minor)) return nullptr;
        connection_ = std::move(*opened);
    }
    Display* display = connection_->get();
    while (XPending(display)) {  // mapping notices arrive unasked; drop them so the queue stays empty
        XEvent event;
        XNextEvent(display, &event);
    }
    connection_->take_error();
    return display;
}

void X11Events::post_mouse(MouseAction action, Point global) {
    std::lock_guard lock(mutex_);
    Display* display = connection();
    if (!display) return;
    XTestFakeMotionEvent(display, DefaultScreen(display), to_x_coordinate(global.x), to_x_coordinate(global.y),
                         CurrentTime);
    switch (action) {
        case MouseAction::move:
        case MouseAction::drag: break;  // a drag is a motion while button 1 is held
        case MouseAction::left_down: XTestFakeButtonEvent(display, 1, True, CurrentTime); break;
        case MouseAction::left_up: XTestFakeButtonEvent(display, 1, False, CurrentTime); break;
        case MouseAction::right_down: XTestFakeButtonEvent(display, 3, True, CurrentTime); break;
        case MouseAction::right_up: XTestFakeButtonEvent(display, 3, False, CurrentTime); break;
    }
    XFlush(display);
}

void X11Events::post_scroll(std::int32_t dx, std::int32_t dy) {
    std::lock_guard lock(mutex_);
    auto clicks = scroll_.add(dx, dy);
    if (clicks.empty()) return;
    Display* display = connection();
    if (!display) return;
    for (auto& wheel : clicks)
        for (int i = 0; i < wheel.count; ++i) {
            XTestFakeButtonEvent(display, wheel.button, True, CurrentTime);
            XTestFakeButtonEvent(display, wheel.button, False, CurrentTime);
        }
    XFlush(display);
}

void X11Events::post_key(NamedKey key, bool down) {
    std::lock_guard lock(mutex_);
    Display* display = connection();
    if (!display) return;
    KeyboardMap map(display);
    KeyCode keycode = map.plain_keycode(keysym_for_key(key));
    if (!keycode) return;
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XFlush(display);
}

void X11Events::post_text(std::u16string_view text) {
    std::lock_guard lock(mutex_);
    auto characters = decode_utf16(text);
    if (characters.empty()) return;
    Display* display = connection();
    if (!display) return;

    KeyboardMap map(display);
    KeyCode shift = map.plain_keycode(XK_Shift_L);
    KeyCode level3 = map.plain_keycode(XK_ISO_Level3_Shift);
    auto spares = map.spare_keycodes();
    std::map<KeySym, KeyCode> borrowed;  // this round's characters on spare keycodes
    std::map<KeyCode, KeySym> lent;      // every spare keycode changed so far
    std::vector<KeyboardMap::Stroke> strokes;

    // Types what is planned, with this round's characters mapped first. Before
    // the keycodes change again (the next round, or the restore at the end)
    // clients get a moment to translate the keys with the mapping they were typed with.
    auto flush = [&] {
        if (!borrowed.empty()) {
            std::map<KeyCode, KeySym> round;
            for (auto& [keysym, keycode] : borrowed) round[keycode] = keysym;
            map_keycodes(display, round, map.per_keycode());
            lent.insert(round.begin(), round.end());
        }
        for (auto& stroke : strokes) tap(display, stroke, shift, level3);
        XSync(display, False);
        if (!borrowed.empty()) std::this_thread::sleep_for(borrowed_key_hold);
        borrowed.clear();
        strokes.clear();
    };

    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i] == U'\n' && i > 0 && characters[i - 1] == U'\r') continue;  // CR LF is one line break
        KeySym keysym = keysym_for_character(characters[i]);
        if (keysym == 0) continue;
        if (auto stroke = map.find(keysym, level3 != 0)) {
            strokes.push_back(*stroke);
            continue;
        }
        auto it = borrowed.find(keysym);
        if (it == borrowed.end()) {
            if (spares.empty()) continue;  // a keymap without a single free keycode cannot type it
            if (borrowed.size() == spares.size()) flush();
            it = borrowed.emplace(keysym, spares[borrowed.size()]).first;
        }
        strokes.push_back({it->second, false, false});
    }
    flush();
    if (!lent.empty()) {
        for (auto& [keycode, keysym] : lent) keysym = NoSymbol;
        map_keycodes(display, lent, map.per_keycode());  // NoSymbol everywhere: as they were
    }
    connection_->take_error();
}

}  // namespace vantrel::platform::x11
