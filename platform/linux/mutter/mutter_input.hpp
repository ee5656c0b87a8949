// GNOME's Events: input on one virtual monitor, through its remote desktop
// session.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "mutter_session.hpp"
#include "platform/events.hpp"
#include "platform/linux/common/input_mapping.hpp"

namespace vantrel::platform::mutter {

// Input on the session's stream, in monitor-local points, sent without waiting
// for answers; one connection keeps them in order.
class MutterInput final : public Events {
public:
    // pointer_here, when given, says whether the monitor's stream shows the
    // pointer on the monitor; the first motion is then confirmed by it.
    explicit MutterInput(std::shared_ptr<MutterSession> session, std::function<bool()> pointer_here = {},
                         std::chrono::milliseconds confirm_limit = std::chrono::milliseconds(1500))
        : session_(std::move(session)), pointer_here_(std::move(pointer_here)), confirm_limit_(confirm_limit) {}

    void post_mouse(MouseAction action, Point local) override {
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        motion(local);
        switch (action) {
            case MouseAction::move:
            case MouseAction::drag: break;
            case MouseAction::left_down: button(button_left, true); break;
            case MouseAction::left_up: button(button_left, false); break;
            case MouseAction::right_down: button(button_right, true); break;
            case MouseAction::right_up: button(button_right, false); break;
        }
    }

    void post_scroll(std::int32_t dx, std::int32_t dy) override {
        std::lock_guard order(scroll_mutex_);
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        // Wheel notches, as on X11: applications scroll by their own step per notch.
        for (const auto& wheel : scroll_.add(dx, dy)) {
            const bool vertical = wheel.button == 4 || wheel.button == 5;
            const bool negative = wheel.button == 4 || wheel.button == 6;
            send("NotifyPointerAxisDiscrete",
                 g_variant_new("(ui)", vertical ? axis_vertical : axis_horizontal,
                               negative ? -wheel.count : wheel.count));
        }
    }

    void post_key(NamedKey key, bool down) override {
        std::shared_lock lock(session_->gate);
        if (!session_->open) return;
        keysym(std::uint32_t(linux_input::keysym_for_key(key)), down);
    }

    void post_text(std::u16string_view text, StopToken stop) override {
        for (char32_t c : linux_input::decode_utf16(text)) {
            if (stop.stop_requested()) return;
            const auto sym = std::uint32_t(linux_input::keysym_for_character(c));
            if (sym == 0) continue;
            std::shared_lock lock(session_->gate);
            if (!session_->open) return;
            if (c < 0x80 || (sym >= 0xff00 && sym <= 0xffff)) {  // ASCII, Return, Tab
                tap(sym);
            } else {
                // GNOME types only keysyms of its current keymap and drops the
                // rest; the input method's code point entry (Ctrl+Shift+U, the
                // code in hex, space) types any character in GTK and IBus clients.
                keysym(keysym_control, true);
                keysym(keysym_shift, true);
                tap('u');
                keysym(keysym_shift, false);
                keysym(keysym_control, false);
                char hex[12];
                std::snprintf(hex, sizeof hex, "%x", unsigned(c));
                for (const char* digit = hex; *digit; ++digit) tap(std::uint32_t(*digit));
                tap(' ');
            }
        }
    }

    // A scroll that ends scrolling: moves nothing.
    void prime_scrolling() {
        send("NotifyPointerAxis", g_variant_new("(ddu)", 0.0, 0.0, axis_finish));
    }

private:
    void motion(Point local) {
        send("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", session_->stream.c_str(), local.x, local.y));
        if (!pointer_here_ || confirmed_.load(std::memory_order_acquire)) return;
        confirm_first_motion(local);
    }
    // GNOME drops pointer motion to a virtual monitor while it has no view
    // to draw the monitor in: now and then just after the monitor came, and
    // while its scale changes. A button after a dropped motion would click
    // wherever the pointer was, on the user's own screen. The stream tells
    // where the pointer is, so the first motion is sent again until the
    // pointer shows on this monitor; later input goes unchecked, and a stream
    // that never shows the pointer holds up only this first motion.
    void confirm_first_motion(Point local) {
        std::lock_guard once(confirm_mutex_);
        if (confirmed_.load(std::memory_order_acquire)) return;
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        auto resend = start + resend_every;
        while (!pointer_here_() && clock::now() - start < confirm_limit_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (clock::now() >= resend) {
                send("NotifyPointerMotionAbsolute",
                     g_variant_new("(sdd)", session_->stream.c_str(), local.x, local.y));
                resend += resend_every;
            }
        }
        confirmed_.store(true, std::memory_order_release);
    }
    void button(std::uint32_t code, bool down) {
        send("NotifyPointerButton", g_variant_new("(ib)", std::int32_t(code), gboolean(down)));
    }
    void tap(std::uint32_t sym) {
        keysym(sym, true);
        keysym(sym, false);
    }
    void keysym(std::uint32_t sym, bool down) {
        send("NotifyKeyboardKeysym", g_variant_new("(ub)", sym, gboolean(down)));
    }
    void send(const char* method, GVariant* parameters) {
        session_->bus->send(mutter::remote_desktop_name, session_->session, session_interface, method, parameters);
    }

    static constexpr std::chrono::milliseconds resend_every{200};

    std::shared_ptr<MutterSession> session_;
    std::function<bool()> pointer_here_;
    std::chrono::milliseconds confirm_limit_;
    std::mutex confirm_mutex_;
    std::atomic<bool> confirmed_{false};
    std::mutex scroll_mutex_;
    linux_input::ScrollAccumulator scroll_;
};

}  // namespace vantrel::platform::mutter
