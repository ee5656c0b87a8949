/*
 * Receives a screen cast from one PipeWire node and keeps its newest picture, pointer position and
 * pointer shape for callers on other threads. open builds a private thread loop, context, core,
 * input stream and registry watch, offering one fixed size in BGRx or BGRA, then blocks until the
 * format is agreed, a first picture arrives or the stream ends. Callbacks on the loop thread
 * (on_format, on_process, on_state, on_global_removed) update fields under mutex_ and wake
 * arrived_. on_process copies the newest picture into tightly packed rows and bumps generation_,
 * so callers can poll latest with the last generation they saw and copy only when it changed. The
 * loop lock is never requested while mutex_ is held.
 */
#include "pipewire_frames.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace vantrel::platform::mutter {

// How long to wait for the first picture once the format is agreed, and how
// often to ask the producer again meanwhile.
constexpr std::chrono::milliseconds first_picture_wait{3000};
constexpr std::chrono::milliseconds picture_ask_every{750};

// Listeners and event tables that PipeWire keeps pointers to; they live on the heap behind hook_,
// so their addresses stay fixed while the stream and registry use them.
struct PipeWireFrames::Hook {
    spa_hook listener{};
    pw_stream_events events{};
    spa_hook registry_listener{};
    pw_registry_events registry_events{};
};

namespace {

// Bytes of cursor metadata needed for a width×height bitmap at 4 bytes per pixel: both headers
// plus the pixels, so 64×64 needs the two header sizes plus 16384.
constexpr std::size_t cursor_meta_size(std::uint32_t width, std::uint32_t height) {
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + std::size_t(width) * height * 4;
}

// The loop lock for the length of a scope.
class LoopLock {
public:
    // While held, the loop thread runs no callbacks, so calls into the core, stream or registry
    // cannot race them.
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }

private:
    pw_thread_loop* loop_;
};

// These trampolines turn the user data registered as frames.get() back into the object.
void process(void* self) { static_cast<PipeWireFrames*>(self)->on_process(); }
// A null param clears the format and is ignored, as are other param ids.
void param_changed(void* self, std::uint32_t id, const spa_pod* param) {
    if (id == SPA_PARAM_Format && param) static_cast<PipeWireFrames*>(self)->on_format(param);
}
// The previous state is dropped and the new one passed on as an int.
void state_changed(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    static_cast<PipeWireFrames*>(self)->on_state(int(state), error);
}
void global_removed(void* self, std::uint32_t id) {
    static_cast<PipeWireFrames*>(self)->on_global_removed(id);
}

}  // namespace

// On any early return the unique_ptr destroys the partly built object; the destructor checks each
// handle for null, so whatever was made so far is released.
std::expected<std::unique_ptr<PipeWireFrames>, std::string> PipeWireFrames::open(std::uint32_t node,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height,
                                                                                 std::chrono::milliseconds limit) {
    // pw_init runs once per process, on the first open, and call_once keeps concurrent first calls
    // from racing.
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    std::unique_ptr<PipeWireFrames> frames(new PipeWireFrames());
    frames->loop_ = pw_thread_loop_new("vantrel-frames", nullptr);
    if (!frames->loop_) return std::unexpected(std::string("cannot make a PipeWire loop"));
    frames->context_ = pw_context_new(pw_thread_loop_get_loop(frames->loop_), nullptr, 0);
    if (!frames->context_) return std::unexpected(std::string("cannot make a PipeWire context"));
    // From here on the loop thread runs, so every call into PipeWire below is made under the loop
    // lock.
    if (pw_thread_loop_start(frames->loop_) < 0) return std::unexpected(std::string("cannot start a PipeWire loop"));

    {
        // Held until the stream is connected, so no callback can fire on the half-registered
        // object.
        LoopLock lock(frames->loop_);
        frames->core_ = pw_context_connect(frames->context_, nullptr, 0);
        if (!frames->core_) return std::unexpected(std::string("cannot reach PipeWire: ") + std::strerror(errno));
        frames->stream_ = pw_stream_new(frames->core_, "vantrel-monitor",
                                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                          "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (!frames->stream_) return std::unexpected(std::string("cannot make a PipeWire stream"));
        frames->hook_ = std::make_unique<Hook>();
        frames->hook_->events.version = PW_VERSION_STREAM_EVENTS;
        frames->hook_->events.process = process;
        frames->hook_->events.param_changed = param_changed;
        frames->hook_->events.state_changed = state_changed;
        // The stream keeps a raw pointer to frames; the destructor stops the loop before anything
        // is torn down, so no callback outlives it.
        pw_stream_add_listener(frames->stream_, &frames->hook_->listener, &frames->hook_->events, frames.get());
        // A session manager may leave a stream whose producer went paused
        // instead of ending it: the producer's node leaving the registry
        // ends it all the same.
        frames->target_ = node;
        // The registry reports removed globals; global_removed compares each id against target_,
        // which is set just above for this reason.
        frames->registry_ = pw_core_get_registry(frames->core_, PW_VERSION_REGISTRY, 0);
        if (!frames->registry_) return std::unexpected(std::string("cannot watch PipeWire's registry"));
        frames->hook_->registry_events.version = PW_VERSION_REGISTRY_EVENTS;
        frames->hook_->registry_events.global_remove = global_removed;
        pw_registry_add_listener(frames->registry_, &frames->hook_->registry_listener,
                                 &frames->hook_->registry_events, frames.get());

        // One size only: the producer's virtual monitor takes the size its consumer asks for.
        std::uint8_t buffer[1024];
        // The 1024-byte stack buffer holds the single format pod; it must only outlast
        // pw_stream_connect.
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{width, height};
        const spa_pod* params[1];
        // In an enum choice the first value is the default: BGRx preferred, then BGRx or BGRA
        // allowed, hence the count 3.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
            SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size)));
        // MAP_BUFFERS makes memfd buffers readable through data pointers, which on_process relies
        // on; DONT_RECONNECT keeps a stream whose producer went away from being linked again.
        if (pw_stream_connect(frames->stream_, PW_DIRECTION_INPUT, node,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT), params,
                              1) < 0)
            return std::unexpected("cannot connect to PipeWire node " + std::to_string(node));
    }

    // The first picture shows the monitor is up. Now and then the producer
    // paints the new monitor before the buffers are ready and then waits for
    // a change; GNOME paints the whole monitor again each time its stream is
    // resumed, so a stream that runs without a picture is paused and resumed.
    // A stream whose size was agreed is good enough in the end.
    std::unique_lock lock(frames->mutex_);
    // First phase: wait up to limit for on_format to set size_, or for the stream to end.
    frames->arrived_.wait_for(lock, limit, [&] { return frames->size_ || frames->ended_; });
    // failure_ is checked before ended_ because an error sets both, and its message is the more
    // useful one.
    if (!frames->failure_.empty()) return std::unexpected("the screen cast stream failed: " + frames->failure_);
    if (frames->ended_) return std::unexpected(std::string("the screen cast stream ended before its first picture"));
    if (!frames->size_)
        return std::unexpected("the screen cast stream agreed on no picture format within " +
                               std::to_string(limit.count() / 1000) + " s");
    // Second phase has its own deadline, counted from when the format was agreed.
    const auto give_up = std::chrono::steady_clock::now() + first_picture_wait;
    // Each round waits at most picture_ask_every or until give_up, so with 3000 and 750 ms the
    // producer is asked about four times before open settles for the agreed size.
    for (;;) {
        const auto asked_at = std::chrono::steady_clock::now();
        frames->arrived_.wait_until(lock, std::min(give_up, asked_at + picture_ask_every),
                                    [&] { return frames->generation_ > 0 || frames->ended_; });
        if (frames->generation_ > 0 || frames->ended_ || std::chrono::steady_clock::now() >= give_up) break;
        // Until on_state reports streaming, pausing and resuming has no effect, so the loop only
        // keeps waiting.
        if (!frames->streaming_) continue;
        // mutex_ is released before ask_for_picture takes the loop lock; callbacks hold the loop
        // lock and then take mutex_, so holding both in the other order could deadlock.
        lock.unlock();
        frames->ask_for_picture();
        lock.lock();
    }
    if (!frames->failure_.empty()) return std::unexpected("the screen cast stream failed: " + frames->failure_);
    if (frames->ended_) return std::unexpected(std::string("the screen cast stream ended before its first picture"));
    // Reached with a first picture, or with only an agreed size once give_up passes.
    return frames;
}

// Turning the stream inactive and active again makes GNOME paint the whole monitor anew.
void PipeWireFrames::ask_for_picture() {
    LoopLock lock(loop_);
    pw_stream_set_active(stream_, false);
    pw_stream_set_active(stream_, true);
}

// The loop is stopped first so no callback runs during teardown; the rest is destroyed in reverse
// order of creation.
PipeWireFrames::~PipeWireFrames() {
    if (loop_) pw_thread_loop_stop(loop_);
    if (registry_) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    if (stream_) pw_stream_destroy(stream_);
    if (core_) pw_core_disconnect(core_);
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

// Runs on the loop thread when the producer fixes the format.
void PipeWireFrames::on_format(const spa_pod* param) {
    std::uint32_t media_type = 0, media_subtype = 0;
    // Anything but raw video leaves size_ unset, so open keeps waiting and may time out.
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
        media_subtype != SPA_MEDIA_SUBTYPE_raw)
        return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    {
        std::lock_guard lock(mutex_);
        size_ = PixelSize{info.size.width, info.size.height};
        format_ = info.format;
    }
    // Waiters are woken after the lock is dropped so they can take it at once.
    arrived_.notify_all();

    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    // The reply to the format: buffer count and data types, and room for cursor metadata.
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        // GNOME drops a picture for which it finds no free buffer, and sends
        // it again only when something changes: room for a slow moment.
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    // Cursor metadata sized for a 64×64 bitmap by default, anywhere from 1×1 to max_cursor_side
    // square.
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(cursor_meta_size(64, 64)), int(cursor_meta_size(1, 1)),
                                 int(cursor_meta_size(max_cursor_side, max_cursor_side)))));
    // Sending these params completes negotiation; buffers come only after this.
    pw_stream_update_params(stream_, params, 2);
}

// Parses the cursor metadata bytes through memcpy rather than casts, checking every offset against
// meta.size() before reading; returns null when no new image is attached or anything is out of
// range.
std::shared_ptr<const PointerShape> cursor_bitmap_shape(std::span<const std::uint8_t> meta, std::uint64_t serial) {
    spa_meta_cursor cursor;
    if (meta.size() < sizeof cursor) return nullptr;
    std::memcpy(&cursor, meta.data(), sizeof cursor);
    // The producer attaches an image only when the shape changed.
    if (cursor.id == 0 || cursor.bitmap_offset < sizeof cursor) return nullptr;
    if (cursor.bitmap_offset > meta.size() || meta.size() - cursor.bitmap_offset < sizeof(spa_meta_bitmap))
        return nullptr;
    spa_meta_bitmap bitmap;
    std::memcpy(&bitmap, meta.data() + cursor.bitmap_offset, sizeof bitmap);
    const bool rgba = bitmap.format == SPA_VIDEO_FORMAT_RGBA;
    if (!rgba && bitmap.format != SPA_VIDEO_FORMAT_BGRA) return nullptr;
    const std::uint32_t width = bitmap.size.width, height = bitmap.size.height;
    if (width == 0 || height == 0 || width > max_cursor_side || height > max_cursor_side || bitmap.stride < 0 ||
        std::size_t(bitmap.stride) < std::size_t(width) * 4)
        return nullptr;
    const std::size_t room = meta.size() - cursor.bitmap_offset;
    // Last byte read plus one: an offset of 40, stride 128 and a 32×32 bitmap need 40 + 128×31 +
    // 128 = 4136 bytes after bitmap_offset.
    const std::size_t needed = std::size_t(bitmap.offset) + std::size_t(bitmap.stride) * (height - 1) + width * 4;
    if (bitmap.offset < sizeof bitmap || needed > room) return nullptr;
    const std::uint8_t* pixels = meta.data() + cursor.bitmap_offset + bitmap.offset;

    auto shape = std::make_shared<PointerShape>();
    // Bitmaps wider or taller than max_shape_side keep only their top-left part; the hotspot is
    // clamped inside what is kept.
    shape->width = std::min(width, max_shape_side);
    shape->height = std::min(height, max_shape_side);
    shape->hot_x = std::uint32_t(std::clamp<std::int32_t>(cursor.hotspot.x, 0, std::int32_t(shape->width) - 1));
    shape->hot_y = std::uint32_t(std::clamp<std::int32_t>(cursor.hotspot.y, 0, std::int32_t(shape->height) - 1));
    shape->serial = serial;
    shape->rgba.resize(std::size_t(shape->width) * shape->height * 4);
    // Each pixel becomes straight-alpha RGBA: colour is divided by alpha with rounding and capped
    // at 255, so 64 at alpha 128 gives (16320 + 64) / 128 = 128; BGRA input is read with red and
    // blue swapped; fully transparent pixels become 0.
    for (std::uint32_t y = 0; y < shape->height; ++y)
        for (std::uint32_t x = 0; x < shape->width; ++x) {
            const std::uint8_t* in = pixels + std::size_t(y) * std::size_t(bitmap.stride) + std::size_t(x) * 4;
            std::uint8_t* out = &shape->rgba[(std::size_t(y) * shape->width + x) * 4];
            const std::uint32_t a = in[3];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = in[rgba ? c : 2 - c];
                out[c] = std::uint8_t(a ? std::min<std::uint32_t>(255, (v * 255 + a / 2) / a) : 0);
            }
            out[3] = std::uint8_t(a);
        }
    return shape;
}

// Returns where the rows start and how far apart they are, or nothing when the rows would not fit
// in maxsize bytes after chunk_offset.
std::optional<PictureLayout> picture_layout(std::uint32_t width, std::uint32_t height, std::int32_t chunk_stride,
                                            std::uint32_t chunk_offset, std::uint32_t maxsize) {
    if (width == 0 || height == 0 || width > max_picture_side || height > max_picture_side) return std::nullopt;
    const std::size_t row = std::size_t(width) * 4;
    // A stride of zero or below is taken as tightly packed rows.
    const std::size_t stride = chunk_stride > 0 ? std::size_t(chunk_stride) : row;
    if (stride < row || chunk_offset > maxsize) return std::nullopt;
    std::size_t last_row_start = 0, end = 0;
    // Overflow-checked: 1920×1080 with stride 7680 needs 7680 × 1079 + 7680 = 8294400 bytes after
    // the offset.
    if (__builtin_mul_overflow(stride, std::size_t(height - 1), &last_row_start) ||
        __builtin_add_overflow(last_row_start, row, &end) || end > std::size_t(maxsize) - chunk_offset)
        return std::nullopt;
    return PictureLayout{chunk_offset, stride};
}

namespace {

// One read of a field that the producer may rewrite meanwhile: the value
// checked is the value used.
template <class T>
T read_once(const T& shared) {
    // The volatile access forces one load, so the stride and offset that picture_layout checks are
    // the ones on_process copies with.
    return *static_cast<const volatile T*>(&shared);
}

// Whether a buffer carries a picture; one without only moves the pointer.
bool has_picture(const spa_buffer* buffer) {
    if (buffer->n_datas == 0) return false;
    const spa_data& data = buffer->datas[0];
    // An empty or corrupted chunk counts as no picture.
    return data.data && data.chunk && data.chunk->size > 0 && !(data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

}  // namespace

// Runs on the loop thread each time the producer queues buffers.
void PipeWireFrames::on_process() {
    // Every waiting buffer is looked at in order: the pointer of the last one
    // that says where it is, and the newest picture. A pointer-only buffer
    // behind a picture must not hide that picture, since GNOME sends a
    // picture only once, when something changed.
    pw_buffer* newest_picture = nullptr;
    std::optional<Point> pointer;
    bool pointer_known = false;
    std::shared_ptr<const PointerShape> shape;
    while (pw_buffer* b = pw_stream_dequeue_buffer(stream_)) {
        const spa_meta* meta = spa_buffer_find_meta(b->buffer, SPA_META_Cursor);
        // Cursor metadata smaller than its header is skipped, leaving the pointer as it was.
        if (meta && meta->data && meta->size >= sizeof(spa_meta_cursor)) {
            const auto* cursor = static_cast<const spa_meta_cursor*>(meta->data);
            pointer_known = true;
            // A cursor reported as invalid still counts as known, replacing any earlier position
            // with none.
            pointer = spa_meta_cursor_is_valid(cursor)
                          ? std::optional<Point>(Point{double(cursor->position.x), double(cursor->position.y)})
                          : std::nullopt;
            // The next serial is passed in but consumed only when an image is parsed, so serials
            // run without gaps.
            if (auto image = cursor_bitmap_shape({static_cast<const std::uint8_t*>(meta->data), meta->size},
                                                 shape_serial_ + 1)) {
                ++shape_serial_;
                shape = std::move(image);
            }
        }
        if (has_picture(b->buffer)) {
            // An older picture goes back to the producer as soon as a newer one appears, so at
            // most one is held.
            if (newest_picture) pw_stream_queue_buffer(stream_, newest_picture);
            newest_picture = b;
        } else {
            pw_stream_queue_buffer(stream_, b);
        }
    }

    std::lock_guard lock(mutex_);
    if (pointer_known) pointer_ = pointer;
    if (shape) shape_ = std::move(shape);
    if (!newest_picture) return;
    bool copied = false;
    if (size_) {
        const spa_data& data = newest_picture->buffer->datas[0];
        const std::uint32_t width = size_->width, height = size_->height;
        const std::size_t row = std::size_t(width) * 4;
        // Stride and offset are read once each; the producer may rewrite the chunk meanwhile.
        const auto layout = picture_layout(width, height, read_once(data.chunk->stride), read_once(data.chunk->offset),
                                           data.maxsize);
        // A picture whose layout does not fit is dropped: generation_ stays, waiters are not
        // woken, the buffer is still returned.
        if (layout) {
            picture_.width = width;
            picture_.height = height;
            picture_.bytes_per_row = row;
            // Stored rows are tightly packed, whatever the source stride was.
            picture_.bytes.resize(row * height);
            const auto* from = static_cast<const std::uint8_t*>(data.data) + layout->offset;
            for (std::uint32_t y = 0; y < height; ++y)
                std::memcpy(picture_.bytes.data() + y * row, from + y * layout->stride, row);
            ++generation_;
            copied = true;
        }
    }
    pw_stream_queue_buffer(stream_, newest_picture);
    if (copied) arrived_.notify_all();
}

// Paused, connecting and other states are ignored; only streaming, error and unconnected change
// anything here.
void PipeWireFrames::on_state(int state, const char* error) {
    if (state == PW_STREAM_STATE_STREAMING) {
        std::lock_guard lock(mutex_);
        streaming_ = true;
        arrived_.notify_all();
        return;
    }
    // Error and unconnected both end the stream for good; ended_ is never reset here.
    if (state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED) return;
    std::lock_guard lock(mutex_);
    ended_ = true;
    if (state == PW_STREAM_STATE_ERROR) failure_ = error ? error : "unknown error";
    arrived_.notify_all();
}

// Only the removal of the node this stream was connected to ends it.
void PipeWireFrames::on_global_removed(std::uint32_t id) {
    if (id != target_) return;
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

// False on timeout, or if the stream ended, even after it had been streaming.
bool PipeWireFrames::wait_streaming(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, limit, [&] { return streaming_ || ended_; });
    return streaming_ && !ended_;
}

bool PipeWireFrames::ended() {
    std::lock_guard lock(mutex_);
    return ended_;
}

// Copies only when the caller's generation differs and a picture exists; the caller passes back
// the returned value next time, so starting with 0 and getting 3 copies once, and a second call
// with 3 copies nothing.
std::uint64_t PipeWireFrames::latest(Picture& out, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (generation_ != generation && generation_ > 0) {
        out.width = picture_.width;
        out.height = picture_.height;
        out.bytes_per_row = picture_.bytes_per_row;
        out.bytes.assign(picture_.bytes.begin(), picture_.bytes.end());
    }
    return generation_;
}

// Each new shape is a fresh object, so a shape already handed out stays valid and unchanged.
std::shared_ptr<const PointerShape> PipeWireFrames::pointer_shape() {
    std::lock_guard lock(mutex_);
    return shape_;
}

std::uint64_t PipeWireFrames::generation() {
    std::lock_guard lock(mutex_);
    return generation_;
}

// Empty until cursor metadata arrives, and again whenever the producer marks the cursor invalid.
std::optional<Point> PipeWireFrames::pointer() {
    std::lock_guard lock(mutex_);
    return pointer_;
}

// Empty until on_format has parsed a raw video format.
std::optional<PixelSize> PipeWireFrames::agreed_size() {
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace vantrel::platform::mutter
