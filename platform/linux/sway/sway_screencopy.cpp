/*
 * Captures one sway output through wlr-screencopy into shared memory and hands each picture, with
 * what changed in it, to capturers on other threads. request_frame asks for a frame; the frame's
 * buffer events offer formats, the first copyable one is kept, and start_copy reuses or builds a
 * memfd-backed wl_buffer and asks for the copy. on_ready turns the copied rows into a top-down
 * picture of 4 bytes per pixel under picture_mutex, bumps generation, records damage, wakes
 * waiters and asks for the next frame, so capture repeats on the event thread. Failures destroy
 * the frame and set retry_at; readers compare generation numbers to skip pictures they already
 * have.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sway_output_state.hpp"

namespace vantrel::platform::sway {
namespace {

// How many pictures' damage is remembered for capturers that fall behind.
constexpr std::size_t damage_history = 32;
// More rectangles than this in one answer become their bounding box.
constexpr std::size_t max_damage_rects = 64;

// The four 32-bit formats on_ready knows: the xrgb and argb rows are copied as they are, the xbgr
// and abgr rows have their red and blue bytes swapped.
bool is_copyable(std::uint32_t format) {
    return format == format_xrgb8888 || format == format_argb8888 || format == format_xbgr8888 ||
           format == format_abgr8888;
}

// Smallest rectangle covering them all; for {10,10,5,5} and {20,0,2,2} the loop ends with x0=10,
// y0=0, x1=22, y1=15, giving {10,0,12,15}.
PixelRect bounding_box(const std::vector<PixelRect>& rects) {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const auto& r : rects) {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    // Without this check an empty list would return the untouched UINT32_MAX starting corner.
    if (rects.empty()) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// Only the first copyable shared-memory offer counts; later ones are ignored because offered is
// already set. Before protocol version 3 no buffer_done event follows the offers, so the copy has
// to start here; from version 3 it waits for buffer_done.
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

// y_invert means the rows arrive bottom-up; request_frame clears it before each new frame.
void frame_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<SwayOutput::State*>(data)->y_invert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
}

void frame_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<SwayOutput::State*>(data)->on_ready();
}

// The compositor refused this frame; the next request waits retry_after. No reason is stored, so
// copy_failure keeps its previous text.
void frame_failed(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<SwayOutput::State*>(data);
    zwlr_screencopy_frame_v1_destroy(s->frame);
    s->frame = nullptr;
    s->retry_at = Clock::now() + retry_after;
}

// Rectangles are kept in offered-picture coordinates: one starting outside or of zero size is
// dropped, one running past the edge is cut, so x=1900 width=100 on a 1920-wide offer keeps width
// 20.
void frame_damage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                  std::uint32_t height) {
    auto* s = static_cast<SwayOutput::State*>(data);
    // Clipped to the picture: the compositor's word is not trusted further.
    const std::uint32_t w = s->offered_width, h = s->offered_height;
    if (x >= w || y >= h || width == 0 || height == 0) return;
    s->frame_damage.push_back({x, y, std::min(width, w - x), std::min(height, h - y)});
    // Past 64 rectangles the list collapses into one bounding box, so it never grows beyond 64
    // entries.
    if (s->frame_damage.size() > max_damage_rects) s->frame_damage = {bounding_box(s->frame_damage)};
}

// dmabuf offers are ignored; only shared memory is copied.
void frame_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}

// All offers are in: with no copyable one the frame is dropped and the next try waits ten times
// retry_after, a full second.
void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*) {
    auto* s = static_cast<SwayOutput::State*>(data);
    if (!s->offered) {
        s->fail_copy("sway offers no shared-memory picture format that can be copied");
        zwlr_screencopy_frame_v1_destroy(s->frame);
        s->frame = nullptr;
        s->retry_at = Clock::now() + retry_after * 10;
        return;
    }
    s->start_copy();
}

}  // namespace

// Registered by request_frame with the State as its data, so each handler casts data back to
// SwayOutput::State.
const zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer = frame_buffer,
    .flags = frame_flags,
    .ready = frame_ready,
    .failed = frame_failed,
    .damage = frame_damage,
    .linux_dmabuf = frame_dmabuf,
    .buffer_done = frame_buffer_done,
};


// Checks an offer before any memory is made for it: a known format, a nonzero size within
// max_picture_side, rows of at least 4 bytes per pixel and at most max_row_padding more, and a
// stride times height that neither overflows nor passes max_buffer_bytes. For 1920x1080 with
// stride 7680 it returns 8,294,400 bytes.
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


// Clears what the previous frame left before asking for the next one. The 0 asks sway not to draw
// the pointer into the picture.
void SwayOutput::State::request_frame() {
    offered = false;
    y_invert = false;
    frame_damage.clear();
    retry_at.reset();
    frame = zwlr_screencopy_manager_v1_capture_output(copier, 0, target);
    zwlr_screencopy_frame_v1_add_listener(frame, &frame_listener, this);
}

// Called once an offer is chosen; every refusal destroys the frame and waits a second before the
// next try.
void SwayOutput::State::start_copy() {
    const std::uint32_t w = offered_width, h = offered_height, stride = offered_stride;
    const auto size = copy_buffer_bytes(offered_format, w, h, stride);
    if (!size) {
        fail_copy("sway offered a picture of " + std::to_string(w) + "x" + std::to_string(h) + " with rows of " +
                  std::to_string(stride) + " bytes, which is not copied");
        zwlr_screencopy_frame_v1_destroy(frame);
        frame = nullptr;
        retry_at = Clock::now() + retry_after * 10;
        return;
    }
    const std::size_t bytes = *size;
    // The buffer is rebuilt only when format or geometry changes, so steady capture reuses one
    // mapping and one wl_buffer.
    if (!buffer.buffer || buffer.format != offered_format || buffer.width != w || buffer.height != h ||
        buffer.stride != stride) {
        buffer.release();
        // An anonymous file sized to the picture; MFD_CLOEXEC keeps it from leaking into child
        // processes.
        const int fd = memfd_create("vantrel-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
            if (fd >= 0) ::close(fd);
            fail_copy(std::string("no shared memory for a picture: ") + std::strerror(errno));
            zwlr_screencopy_frame_v1_destroy(frame);
            frame = nullptr;
            retry_at = Clock::now() + retry_after * 10;
            return;
        }
        buffer.data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (buffer.data == MAP_FAILED) {
            ::close(fd);
            fail_copy("cannot map a picture's shared memory");
            zwlr_screencopy_frame_v1_destroy(frame);
            frame = nullptr;
            retry_at = Clock::now() + retry_after * 10;
            return;
        }
        buffer.size = bytes;
        // The pool and the file descriptor can go once the buffer exists: the buffer keeps its
        // memory, and this side reads it through the mapping.
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, std::int32_t(bytes));
        buffer.buffer = wl_shm_pool_create_buffer(pool, 0, std::int32_t(w), std::int32_t(h), std::int32_t(stride),
                                                  offered_format);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        // Recorded so the next offer can be compared against the buffer already built.
        buffer.format = offered_format;
        buffer.width = w;
        buffer.height = h;
        buffer.stride = stride;
    }
    // With damage, the compositor answers only once something was drawn.
    if (copier_version >= 2) zwlr_screencopy_frame_v1_copy_with_damage(frame, buffer.buffer);
    else zwlr_screencopy_frame_v1_copy(frame, buffer.buffer);
}

// The copied rows become a picture whose rows are exactly width times 4 bytes, dropping any stride
// padding: with stride 7744 for width 1920 each row keeps 7680 bytes.
void SwayOutput::State::on_ready() {
    const std::uint32_t w = buffer.width, h = buffer.height;
    const bool swap = buffer.format == format_xbgr8888 || buffer.format == format_abgr8888;
    std::vector<PixelRect> drawn = frame_damage;
    // Before version 2, or when no damage came, the whole picture counts as changed.
    if (copier_version < 2 || drawn.empty()) drawn = {PixelRect{0, 0, w, h}};
    {
        std::lock_guard lock(picture_mutex);
        picture.width = w;
        picture.height = h;
        picture.bytes_per_row = std::size_t(w) * 4;
        picture.bytes.resize(picture.bytes_per_row * h);
        const auto* source = static_cast<const std::uint8_t*>(buffer.data);
        for (std::uint32_t row = 0; row < h; ++row) {
            // With y_invert, picture row 0 comes from buffer row h-1, so the picture is always
            // top-down.
            const auto* from = source + std::size_t(y_invert ? h - 1 - row : row) * buffer.stride;
            auto* to = picture.bytes.data() + std::size_t(row) * picture.bytes_per_row;
            if (!swap) {
                std::memcpy(to, from, picture.bytes_per_row);
            } else {
                for (std::uint32_t x = 0; x < w; ++x) {
                    to[4 * x] = from[4 * x + 2];
                    to[4 * x + 1] = from[4 * x + 1];
                    to[4 * x + 2] = from[4 * x];
                    // Alpha is forced opaque in swapped rows.
                    to[4 * x + 3] = 0xff;
                }
            }
        }
        // Damage arrived in buffer rows and is flipped to match: with h=1080 a rectangle at y=0 of
        // height 10 moves to y=1070.
        if (y_invert)
            for (auto& r : drawn) r.y = h - r.y - r.height;
        ++generation;
        // Each picture's damage is stored under its generation; only the latest 32 are kept.
        damage.emplace_back(generation, std::move(drawn));
        while (damage.size() > damage_history) damage.pop_front();
    }
    // Waiters are woken after the lock is dropped; then the finished frame is destroyed and a new
    // one requested, keeping capture going.
    picture_arrived.notify_all();
    zwlr_screencopy_frame_v1_destroy(frame);
    frame = nullptr;
    request_frame();
}


// Copies the picture only when it differs from the caller's generation and returns the current one
// for the next call. Before any picture generation is 0, so a caller passing 0 gets nothing
// copied.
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

// Gathers all damage since the caller's generation and advances it in place, even when nullopt is
// returned. Empty means nothing new; nullopt means the history no longer reaches back: with seen=5
// and the oldest entry at 8, generations 6 and 7 are lost.
std::optional<std::vector<PixelRect>> SwayOutput::damage_after(std::uint64_t& generation) {
    std::lock_guard lock(state_->picture_mutex);
    const std::uint64_t seen = generation;
    generation = state_->generation;
    if (seen == state_->generation) return std::vector<PixelRect>{};
    if (state_->damage.empty() || state_->damage.front().first > seen + 1) return std::nullopt;
    std::vector<PixelRect> out;
    for (const auto& [g, rects] : state_->damage)
        if (g > seen) out.insert(out.end(), rects.begin(), rects.end());
    // Many pictures' worth of damage collapses to one bounding box beyond 64 rectangles, as in
    // frame_damage.
    if (out.size() > max_damage_rects) out = {bounding_box(out)};
    return out;
}

// Written on the event thread and read by copy_failure from others, hence picture_mutex.
void SwayOutput::State::fail_copy(std::string reason) {
    std::lock_guard lock(picture_mutex);
    copy_failure = std::move(reason);
}

std::string SwayOutput::copy_failure() {
    std::lock_guard lock(state_->picture_mutex);
    return state_->copy_failure;
}

bool SwayOutput::lost() const {
    return state_->lost.load();
}

std::uint64_t SwayOutput::generation() {
    std::lock_guard lock(state_->picture_mutex);
    return state_->generation;
}

// Waits only for the first picture ever, not for a newer one; false means none came within limit.
bool SwayOutput::wait_for_picture(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->picture_mutex);
    return state_->picture_arrived.wait_for(lock, limit, [&] { return state_->generation > 0; });
}


}  // namespace vantrel::platform::sway
