#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sway_output_state.hpp"

namespace vantrel::platform::sway {
namespace {

// What one wheel notch is on the axis: clients count 10 as one step.
constexpr int axis_per_notch = 10;

std::uint32_t now_ms() {
    return std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

void registry_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* s = static_cast<SwayOutput::State*>(data);
    const std::string_view kind(interface);
    if (kind == wl_shm_interface.name && !s->shm) {
        s->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == wl_seat_interface.name && !s->seat) {
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (kind == zwlr_screencopy_manager_v1_interface.name && !s->copier) {
        s->copier_version = std::min<std::uint32_t>(version, 3);
        s->copier = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, s->copier_version));
    } else if (kind == zwlr_virtual_pointer_manager_v1_interface.name && !s->pointers && version >= 2) {
        s->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 2));
    } else if (kind == zwp_virtual_keyboard_manager_v1_interface.name && !s->keyboards) {
        s->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (kind == wl_output_interface.name && version >= 4) {
        auto entry = std::make_unique<OutputEntry>();
        entry->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 4));
        static const wl_output_listener listener = {
            .geometry = [](void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           const char*, const char*, std::int32_t) {},
            .mode = [](void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {},
            .done = [](void*, wl_output*) {},
            .scale = [](void*, wl_output*, std::int32_t) {},
            .name = [](void* data, wl_output*, const char* name) {
                static_cast<OutputEntry*>(data)->name = name ? name : "";
            },
            .description = [](void*, wl_output*, const char*) {},
        };
        wl_output_add_listener(entry->output, &listener, entry.get());
        s->outputs.push_back(std::move(entry));
    }
}

void registry_remove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {registry_global, registry_remove};

}  // namespace

SwayOutput::State::~State() {
    if (frame) zwlr_screencopy_frame_v1_destroy(frame);
    buffer.release();
    if (pointer) zwlr_virtual_pointer_v1_destroy(pointer);
    if (keyboard) zwp_virtual_keyboard_v1_destroy(keyboard);
    for (auto& o : outputs) wl_output_destroy(o->output);
    if (copier) zwlr_screencopy_manager_v1_destroy(copier);
    if (pointers) zwlr_virtual_pointer_manager_v1_destroy(pointers);
    if (keyboards) zwp_virtual_keyboard_manager_v1_destroy(keyboards);
    if (seat) wl_seat_destroy(seat);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    if (display) {
        wl_display_flush(display);
        wl_display_disconnect(display);
    }
    if (wake >= 0) ::close(wake);
}

// wl_display_roundtrip without its unbounded wait.
bool SwayOutput::State::roundtrip(Clock::time_point deadline) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    static const wl_callback_listener listener = {
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    while (!done) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) {
            wl_display_cancel_read(display);
            if (left <= 0) break;
            continue;
        }
        if (wl_display_read_events(display) != 0) break;
        if (wl_display_dispatch_pending(display) < 0) break;
    }
    wl_callback_destroy(callback);
    return done;
}

void SwayOutput::State::run() {
    loop();
    if (!stopping.load()) lost = true;
}

void SwayOutput::State::loop() {
    const int fd = wl_display_get_fd(display);
    while (!stopping.load()) {
        if (!frame && retry_at && Clock::now() >= *retry_at) request_frame();
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int timeout = retry_at ? int(retry_after.count()) : -1;
        const int n = poll(p, 2, timeout);
        if (n > 0 && (p[0].revents & POLLIN)) {
            if (wl_display_read_events(display) != 0) break;  // the compositor went away
        } else {
            wl_display_cancel_read(display);
        }
        if (n > 0 && (p[0].revents & (POLLERR | POLLHUP))) break;
        if (wl_display_dispatch_pending(display) < 0) break;
        if (n > 0 && (p[1].revents & POLLIN)) {
            std::uint64_t count = 0;
            (void)!read(wake, &count, sizeof count);
        }
    }
}

void SwayOutput::State::send_keymap() {
    const std::string text = keymap.text();
    const int fd = memfd_create("vantrel-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    // The keymap is read as a C string: its size counts the terminating zero.
    if (write(fd, text.c_str(), text.size() + 1) == ssize_t(text.size() + 1))
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(text.size() + 1));
    ::close(fd);
}

std::expected<std::unique_ptr<SwayOutput>, std::string> SwayOutput::open(const std::string& output_name,
                                                                         std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::unique_ptr<SwayOutput> self(new SwayOutput());
    self->state_ = std::make_unique<State>();
    State& s = *self->state_;
    s.display = wl_display_connect(nullptr);
    if (!s.display) return std::unexpected("cannot connect to the Wayland display of WAYLAND_DISPLAY");
    s.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.wake < 0) return std::unexpected("cannot make an eventfd");
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &registry_listener, &s);
    // Twice: the globals, then the names of the outputs bound in the first.
    if (!s.roundtrip(deadline) || !s.roundtrip(deadline))
        return std::unexpected("the Wayland compositor did not answer in time");
    if (!s.shm || !s.seat) return std::unexpected("the Wayland compositor offers no shared memory or seat");
    if (!s.copier) return std::unexpected("the Wayland compositor offers no wlr-screencopy to capture outputs");
    if (!s.pointers) return std::unexpected("the Wayland compositor offers no wlr virtual pointer (version 2)");
    if (!s.keyboards) return std::unexpected("the Wayland compositor offers no virtual keyboard");
    for (auto& o : s.outputs)
        if (o->name == output_name) s.target = o->output;
    if (!s.target) return std::unexpected("the Wayland compositor shows no output named " + output_name);

    s.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(s.pointers, s.seat, s.target);
    s.keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(s.keyboards, s.seat);
    s.keymap.ensure({XKB_KEY_Shift_L}, {});
    s.send_keymap();
    zwp_virtual_keyboard_v1_modifiers(s.keyboard, 0, 0, 0, 0);
    // sway drops the first motion of a new virtual pointer: spend it here on
    // one that moves nothing, so the user's pointer stays where it is.
    zwlr_virtual_pointer_v1_motion(s.pointer, now_ms(), 0, 0);
    zwlr_virtual_pointer_v1_frame(s.pointer);
    s.request_frame();
    if (!s.roundtrip(deadline)) return std::unexpected("the Wayland compositor did not answer in time");
    if (wl_display_get_error(s.display) != 0)
        return std::unexpected("the Wayland compositor refused the capture or the virtual devices");
    s.events = std::thread([&s] { s.run(); });
    return self;
}

SwayOutput::~SwayOutput() {
    close();
}

void SwayOutput::close() {
    if (!state_) return;
    State& s = *state_;
    {
        std::lock_guard lock(s.input_mutex);
        if (!s.closed) {
            s.closed = true;
            if (s.keyboard) {
                // Keys still held would repeat in the focused window: let go of them first.
                for (auto sym : s.held)
                    if (auto key = s.keymap.find(sym)) zwp_virtual_keyboard_v1_key(s.keyboard, now_ms(), *key, 0);
                s.held.clear();
                zwp_virtual_keyboard_v1_modifiers(s.keyboard, 0, 0, 0, 0);
                zwp_virtual_keyboard_v1_destroy(s.keyboard);
                s.keyboard = nullptr;
            }
            if (s.pointer) {
                // So are buttons: a drag cut short would go on in the window under the pointer.
                if (!s.held_buttons.empty()) {
                    for (auto code : s.held_buttons)
                        zwlr_virtual_pointer_v1_button(s.pointer, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
                    zwlr_virtual_pointer_v1_frame(s.pointer);
                    s.held_buttons.clear();
                }
                zwlr_virtual_pointer_v1_destroy(s.pointer);
                s.pointer = nullptr;
            }
            if (s.display) wl_display_flush(s.display);
        }
    }
    if (s.events.joinable()) {
        s.stopping = true;
        const std::uint64_t one = 1;
        (void)!write(s.wake, &one, sizeof one);
        s.events.join();
    }
}

void SwayOutput::pointer_motion(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(state_->input_mutex);
    if (state_->closed) return;
    zwlr_virtual_pointer_v1_motion_absolute(state_->pointer, now_ms(), x, y, width, height);
    zwlr_virtual_pointer_v1_frame(state_->pointer);
    state_->flush();
}

void SwayOutput::pointer_button(std::uint32_t code, bool down) {
    std::lock_guard lock(state_->input_mutex);
    if (state_->closed) return;
    zwlr_virtual_pointer_v1_button(state_->pointer, now_ms(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(state_->pointer);
    auto& held = state_->held_buttons;
    auto at = std::find(held.begin(), held.end(), code);
    if (down && at == held.end()) held.push_back(code);
    if (!down && at != held.end()) held.erase(at);
    state_->flush();
}

void SwayOutput::pointer_axis(Axis axis, std::int32_t notches) {
    std::lock_guard lock(state_->input_mutex);
    if (state_->closed || notches == 0) return;
    const auto time = now_ms();
    zwlr_virtual_pointer_v1_axis_source(state_->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(state_->pointer, time, std::uint32_t(axis),
                                          wl_fixed_from_int(notches * axis_per_notch), notches);
    zwlr_virtual_pointer_v1_frame(state_->pointer);
    state_->flush();
}

void SwayOutput::keysym(std::uint32_t sym, bool down) {
    State& s = *state_;
    std::lock_guard lock(s.input_mutex);
    if (s.closed) return;
    if (s.keymap.ensure({sym}, s.held)) s.send_keymap();
    s.press(sym, down);
    s.flush();
}

void SwayOutput::type(const std::vector<std::uint32_t>& keysyms, StopToken stop) {
    State& s = *state_;
    std::size_t next = 0;
    while (next < keysyms.size()) {
        std::lock_guard lock(s.input_mutex);
        if (s.closed) return;
        // A run of keysyms that fits the keymap beside the keys held down.
        std::vector<std::uint32_t> run;
        std::size_t end = next;
        std::size_t distinct = 0;
        while (end < keysyms.size()) {
            const bool seen = std::find(run.begin(), run.end(), keysyms[end]) != run.end();
            if (!seen && distinct + s.held.size() + 1 > KeymapSlots::capacity) break;
            if (!seen) ++distinct;
            run.push_back(keysyms[end]);
            ++end;
        }
        if (s.keymap.ensure(run, s.held)) s.send_keymap();
        for (; next < end; ++next) {
            if (stop.stop_requested()) {
                s.flush();
                return;
            }
            s.press(keysyms[next], true);
            s.press(keysyms[next], false);
        }
        s.flush();
    }
}

void SwayOutput::State::flush() {
    // A full socket keeps the rest for later; wait (a little) for room, as
    // file descriptors of keymaps cannot pile up without limit.
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (wl_display_flush(display) < 0 && errno == EAGAIN && Clock::now() < deadline) {
        pollfd p{wl_display_get_fd(display), POLLOUT, 0};
        poll(&p, 1, 50);
    }
}

void SwayOutput::State::press(std::uint32_t sym, bool down) {
    const auto found = keymap.find(sym);
    if (!found) return;
    const std::uint32_t key = *found;
    zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    auto at = std::find(held.begin(), held.end(), sym);
    if (down && at == held.end()) held.push_back(sym);
    if (!down && at != held.end()) held.erase(at);
    if (KeymapSlots::modifier_mask(sym) != 0) {
        // The virtual keyboard leaves the modifier state to its client.
        std::uint32_t mods = 0;
        for (auto h : held) mods |= KeymapSlots::modifier_mask(h);
        if (mods != modifiers) {
            modifiers = mods;
            zwp_virtual_keyboard_v1_modifiers(keyboard, mods, 0, 0, 0);
        }
    }
}

}  // namespace vantrel::platform::sway
