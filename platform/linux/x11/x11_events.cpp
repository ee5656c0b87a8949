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
    // Keycodes with no symbol at all, lowest first: taken from the back, the
    // highest (furthest from real keys) go first.
    std::vector<KeyCode> spare_keycodes() const {
        std::vector<KeyCode> out;
        for (int k = min_; k <= max_; ++k) {
            bool empty = true;
            for (int c = 0; c < per_ && empty; ++c) empty = at(k, c) == NoSymbol;
            if (empty) out.push_back(KeyCode(k));
        }
        return out;
    }
    int per_keycode() const { return per_; }
    // Records a change this process made, so that later lookups see it.
    void set(KeyCode keycode, KeySym keysym) {
        if (syms_.empty() || keycode < min_ || keycode > max_) return;
        for (int c = 0; c < per_; ++c) syms_[std::size_t(keycode - min_) * per_ + c] = c < 2 ? keysym : NoSymbol;
    }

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
// run of adjacent keycodes: every request makes every client re-read its keymap.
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

X11Events::X11Events(std::string display_name)
    : display_name_(std::move(display_name)), returner_([this](StopToken stop) { run_returner(stop); }) {}

X11Events::~X11Events() {
    returner_.request_stop();
    returner_.join();
    std::lock_guard lock(mutex_);
    return_borrowed();
}

void X11Events::run_returner(StopToken stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (borrowed_.empty()) {
            typed_.wait(lock, stop, [&] { return !borrowed_.empty(); });
            continue;
        }
        auto due = last_text_ + borrowed_key_return;
        if (Clock::now() >= due) {
            return_borrowed();
            continue;
        }
        typed_.wait_until(lock, stop, due, [] { return false; });
    }
}

void X11Events::return_borrowed() {
    if (borrowed_.empty()) return;
    if (connection_ && !connection_->broken()) {
        std::map<KeyCode, KeySym> empty;
        for (auto& entry : borrowed_) empty[entry.first] = NoSymbol;
        KeyboardMap map(connection_->get());
        map_keycodes(connection_->get(), empty, map.per_keycode());
        connection_->take_error();
    }
    borrowed_.clear();
}

Display* X11Events::connection() {
    if (connection_ && connection_->broken()) {
        connection_.reset();
        borrowed_.clear();  // they went with the server
    }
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

void X11Events::post_mouse(MouseAction action, Point global) { post(action, global); }

void X11Events::post_mouse_in_place(MouseAction action) { post(action, std::nullopt); }

void X11Events::post(MouseAction action, std::optional<Point> global) {
    std::lock_guard lock(mutex_);
    Display* display = connection();
    if (!display) return;
    if (global)
        XTestFakeMotionEvent(display, DefaultScreen(display), to_x_coordinate(global->x),
                             to_x_coordinate(global->y), CurrentTime);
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
    KeyCode keycode = map.plain_keycode(linux_input::keysym_for_key(key));
    if (!keycode) return;
    XTestFakeKeyEvent(display, keycode, down ? True : False, CurrentTime);
    XFlush(display);
}

void X11Events::post_text(std::u16string_view text, StopToken stop) {
    // One text at a time: the lending below plans with the keymap it read.
    // Pointer and named keys may come in while a long text waits for clients.
    std::unique_lock typing(typing_, std::defer_lock);
    while (!typing.try_lock_for(std::chrono::milliseconds(10)))
        if (stop.stop_requested()) return;  // another text is being typed; this one is no longer wanted
    std::unique_lock lock(mutex_);
    auto characters = linux_input::decode_utf16(text);
    if (characters.empty()) return;
    Display* display = connection();
    if (!display) return;

    KeyboardMap map(display);  // borrowed keycodes show up in it with their characters
    KeyCode shift = map.plain_keycode(XK_Shift_L);
    KeyCode level3 = map.plain_keycode(XK_ISO_Level3_Shift);
    auto spares = map.spare_keycodes();  // empty ones, not borrowed yet

    std::map<KeyCode, KeySym> round;  // keycodes this round lends, mapped together before its keys are typed
    std::vector<KeyboardMap::Stroke> strokes;
    auto flush = [&] {
        if (!round.empty()) map_keycodes(display, round, map.per_keycode());
        for (auto& stroke : strokes) tap(display, stroke, shift, level3);
        XSync(display, False);
        auto now = Clock::now();
        for (auto& stroke : strokes)
            if (auto it = borrowed_.find(stroke.keycode); it != borrowed_.end()) it->second.last_press = now;
        round.clear();
        strokes.clear();
    };

    for (std::size_t i = 0; i < characters.size() && !stop.stop_requested(); ++i) {
        if (characters[i] == U'\n' && i > 0 && characters[i - 1] == U'\r') continue;  // CR LF is one line break
        KeySym keysym = linux_input::keysym_for_character(characters[i]);
        if (keysym == 0) continue;
        if (auto stroke = map.find(keysym, level3 != 0)) {
            strokes.push_back(*stroke);
            continue;
        }
        if (spares.empty()) {
            if (borrowed_.empty()) continue;  // a keymap without a single free keycode cannot type it
            // More new characters than spare keycodes: type what is planned, give
            // clients their moment with those keys, then lend the keycodes anew.
            flush();
            // The returner must not give these back while they are lent anew.
            last_text_ = Clock::now();
            typed_.wait_for(lock, stop, borrowed_key_hold, [] { return false; });
            if (connection() != display) return;  // the server went meanwhile, and the keycodes with it
            if (stop.stop_requested()) break;
            for (auto& [keycode, entry] : borrowed_) {  // they stay borrowed until given back
                map.set(keycode, NoSymbol);
                spares.push_back(keycode);
            }
            std::sort(spares.begin(), spares.end());
        }
        KeyCode keycode = spares.back();
        spares.pop_back();
        round[keycode] = keysym;
        map.set(keycode, keysym);
        borrowed_[keycode] = {keysym, Clock::now()};
        strokes.push_back({keycode, false, false});
    }
    flush();
    last_text_ = Clock::now();
    typed_.notify_all();
    XFlush(display);
    connection_->take_error();
}

}  // namespace vantrel::platform::x11
