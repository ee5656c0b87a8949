#include "sway_output.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>

#include "sway_keymap.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace vantrel::platform::sway {
namespace {

using Clock = std::chrono::steady_clock;

// How many pictures' damage is remembered for capturers that fall behind.
constexpr std::size_t damage_history = 32;
// More rectangles than this in one answer become their bounding box.
constexpr std::size_t max_damage_rects = 64;
// After a refused copy (the output changing mode, say), the next try waits this long.
constexpr std::chrono::milliseconds retry_after{100};
// What one wheel notch is on the axis: clients count 10 as one step.
constexpr int axis_per_notch = 10;

bool is_copyable(std::uint32_t format) {
    return format == format_xrgb8888 || format == format_argb8888 || format == format_xbgr8888 ||
           format == format_abgr8888;
}

std::uint32_t now_ms() {
    return std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

PixelRect bounding_box(const std::vector<PixelRect>& rects) {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const auto& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    if (rects.empty()) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::optional<std::size_t> copy_buffer_bytes(std::uint32_t format, std::uint32_t width, std::uint32_t height,
                                             std::uint32_t stride) {
    std::size_t bytes = 0;
    const bool sane = is_copyable(format) && width > 0 && height > 0 && width <= max_picture_side &&
                      height <= max_picture_side && stride >= std::size_t(width) * 4 &&
                      stride <= std::size_t(width) * 4 + max_row_padding &&
                      !__builtin_mul_overflow(std::size_t(stride), std::size_t(height), &bytes) &&
                      bytes <= max_buffer_bytes;
    if (!sane) return std::nullopt;
    return bytes;
}

struct OutputEntry {
    wl_output* output = nullptr;
    std::string name;
};

// Shared memory that the compositor copies a picture into.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    void* data = MAP_FAILED;
    std::size_t size = 0;
    std::uint32_t format = 0, width = 0, height = 0, stride = 0;

    void release() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data != MAP_FAILED) munmap(data, size);
        buffer = nullptr;
        data = MAP_FAILED;
        size = 0;
    }
};

struct SwayOutput::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    zwlr_screencopy_manager_v1* copier = nullptr;
    std::uint32_t copier_version = 0;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    std::vector<std::unique_ptr<OutputEntry>> outputs;
    wl_output* target = nullptr;

    // Capture, touched only by the event thread (and by open before it starts).
    zwlr_screencopy_frame_v1* frame = nullptr;
    std::uint32_t offered_format = 0, offered_width = 0, offered_height = 0, offered_stride = 0;
    bool offered = false;
    bool y_invert = false;
    std::vector<PixelRect> frame_damage;
    ShmBuffer buffer;
    std::optional<Clock::time_point> retry_at;
    std::string copy_failure;

    // The latest picture, shared with capturers.
    std::mutex picture_mutex;
    std::condition_variable picture_arrived;
    Picture picture;
    std::uint64_t generation = 0;
    std::deque<std::pair<std::uint64_t, std::vector<PixelRect>>> damage;

    // Input, from any thread.
    std::mutex input_mutex;
    bool closed = false;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    KeymapSlots keymap;
    std::vector<std::uint32_t> held;  // keysyms pressed and not yet released
    std::uint32_t modifiers = 0;

    std::thread events;
    std::atomic<bool> stopping{false};
    std::atomic<bool> lost{false};  // the compositor closed the connection or broke it
    int wake = -1;

    ~State();
    bool roundtrip(Clock::time_point deadline);
    void request_frame();
    void start_copy();
    void on_ready();
    void run();
    void loop();
    void send_keymap();
    // Key press or release of a keysym the keymap holds; input_mutex held.
    void press(std::uint32_t sym, bool down);
    // Sends what is queued, waiting briefly for room; input_mutex held.
    void flush();
};

namespace {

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

void frame_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                  std::uint32_t height, std::uint32_t stride) {
    auto* s = static_cast<SwayOutput::State*>(data);
    if (s->offered || !is_copyable(format)) return;
    s->offered = true;
    s->offered_format = format;
    s->offered_width = width;
    s->offered_height = height;
    s->offered_stride = stride;
    if (s->copier_version < 3) s->start_copy();
}

void frame_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<SwayOutput::State*>(data)->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void frame_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<SwayOutput::State*>(data)->on_ready();
}

void frame_failed(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<SwayOutput::State*>(data);
    zwlr_screencopy_frame_v1_destroy(s->frame);
    s->frame = nullptr;
    s->retry_at = Clock::now() + retry_after;
}

void frame_damage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height) {
    auto* s = static_cast<SwayOutput::State*>(data);
    // Clipped to the picture: the compositor's word is not trusted further.
    const std::uint32_t w = s->offered_width, h = s->offered_height;
    if (x >= w || y >= h || width == 0 || height == 0) return;
    s->frame_damage.push_back({x, y, std::min(width, w - x), std::min(height, h - y)});
    if (s->frame_damage.size() > max_damage_rects) s->frame_damage = {bounding_box(s->frame_damage)};
}

void frame_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}

void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<SwayOutput::State*>(data);
    if (!s->offered) {
        s->copy_failure = "sway offers no shared-memory picture format that can be copied";
        zwlr_screencopy_frame_v1_destroy(s->frame);
        s->frame = nullptr;
        s->retry_at = Clock::now() + retry_after * 10;
        return;
    }
    s->start_copy();
}

const zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer = frame_buffer,
    .flags = frame_flags,
    .ready = frame_ready,
    .failed = frame_failed,
    .damage = frame_damage,
    .linux_dmabuf = frame_dmabuf,
    .buffer_done = frame_buffer_done,
};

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

void SwayOutput::State::request_frame() {
    offered = false;
    y_invert = false;
    frame_damage.clear();
    retry_at.reset();
    frame = zwlr_screencopy_manager_v1_capture_output(copier, 0, target);
    zwlr_screencopy_frame_v1_add_listener(frame, &frame_listener, this);
}

void SwayOutput::State::start_copy() {
    const std::uint32_t w = offered_width, h = offered_height, stride = offered_stride;
    const auto size = copy_buffer_bytes(offered_format, w, h, stride);
    if (!size) {
        copy_failure = "sway offered a picture of " + std::to_string(w) + "x" + std::to_string(h) + " with rows of " +
                       std::to_string(stride) + " bytes, which is not copied";
        zwlr_screencopy_frame_v1_destroy(frame);
        frame = nullptr;
        retry_at = Clock::now() + retry_after * 10;
        return;
    }
    const std::size_t bytes = *size;
    if (!buffer.buffer || buffer.format != offered_format || buffer.width != w || buffer.height != h ||
        buffer.stride != stride) {
        buffer.release();
        const int fd = memfd_create("vantrel-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
            if (fd >= 0) ::close(fd);
            copy_failure = std::string("no shared memory for a picture: ") + std::strerror(errno);
            zwlr_screencopy_frame_v1_destroy(frame);
            frame = nullptr;
            retry_at = Clock::now() + retry_after * 10;
            return;
        }
        buffer.data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (buffer.data == MAP_FAILED) {
            ::close(fd);
            copy_failure = "cannot map a picture's shared memory";
            zwlr_screencopy_frame_v1_destroy(frame);
            frame = nullptr;
            retry_at = Clock::now() + retry_after * 10;
            return;
        }
        buffer.size = bytes;
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
        buffer.buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(w), std::int32_t(h), std::int32_t(stride),
                                                  offered_format);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        buffer.format = offered_format;
        buffer.width = w;
        buffer.height = h;
        buffer.stride = stride;
    }
    // With damage, the compositor answers only once something was drawn.
    if (copier_version >= 2) zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer.buffer);
    else zwlr_screencopy_frame_v1_copy(frame, buffer.buffer);
}

void SwayOutput::State::on_ready() {
    const std::uint32_t w = buffer.width, h = buffer.height;
    const bool swap = buffer.format == format_xbgr8888 || buffer.format == format_abgr8888;
    std::vector<PixelRect> drawn = frame_damage;
    if (copier_version < 2 || drawn.empty()) drawn = {PixelRect{0, 0, w, h}};
    {
        std::lock_guard lock(picture_mutex);
        picture.width = w;
        picture.height = h;
        picture.bytes_per_row = std::size_t(w) * 4;
        picture.bytes.resize(picture.bytes_per_row * h);
        const auto* source = static_cast<const std::uint8_t*>(buffer.data);
        for (std::uint32_t row = 0; row < h; ++row) {
            const auto* from = source + std::size_t(y_invert ? h - 1 - row : row) * buffer.stride;
            auto* to = picture.bytes.data() + std::size_t(row) * picture.bytes_per_row;
            if (!swap) {
                std::memcpy(to, from, picture.bytes_per_row);
            } else {
                for (std::uint32_t x = 0; x < w; ++x) {
                    to[4 * x] = from[4 * x + 2];
                    to[4 * x + 1] = from[4 * x + 1];
                    to[4 * x + 2] = from[4 * x];
                    to[4 * x + 3] = 0xff;
                }
            }
        }
        if (y_invert)
            for (auto& r : drawn) r.y = h - r.y - r.height;
        ++generation;
        damage.emplace_back(generation, std::move(drawn));
        while (damage.size() > damage_history) damage.pop_front();
    }
    picture_arrived.notify_all();
    zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    request_frame();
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

std::uint64_t SwayOutput::latest(Picture& out, std::uint64_t generation) {
    std::lock_guard lock(state_->picture_mutex);
    if (state_->generation != generation) {
        out.width = state_->picture.width;
        out.height = state_->picture.height;
        out.bytes_per_row = state_->picture.bytes_per_row;
        out.bytes.assign(state_->picture.bytes.begin(), state_->picture.bytes.end());
    }
    return state_->generation;
}

std::optional<std::vector<PixelRect>> SwayOutput::damage_after(std::uint64_t& generation) {
    std::lock_guard lock(state_->picture_mutex);
    const std::uint64_t seen = generation;
    generation = state_->generation;
    if (seen == state_->generation) return std::vector<PixelRect>{};
    if (state_->damage.empty() || state_->damage.front().first > seen + 1) return std::nullopt;
    std::vector<PixelRect> out;
    for (const auto& [g, rects] : state_->damage)
        if (g > seen) out.insert(out.end(), rects.begin(), rects.end());
    if (out.size() > max_damage_rects) out = {bounding_box(out)};
    return out;
}

bool SwayOutput::lost() const {
    return state_->lost.load();
}

std::uint64_t SwayOutput::generation() {
    std::lock_guard lock(state_->picture_mutex);
    return state_->generation;
}

bool SwayOutput::wait_for_picture(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->picture_mutex);
    return state_->picture_arrived.wait_for(lock, limit, [&] { return state_->generation > 0; });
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

void SwayOutput::type(const std::vector<std::uint32_t>& keysyms, std::stop_token stop) {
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
