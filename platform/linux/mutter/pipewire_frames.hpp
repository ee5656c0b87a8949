// A PipeWire video consumer of one stream node: it asks for BGRx (or BGRA) in
// shared memory at one fixed size, keeps only the latest picture and the
// pointer position the producer puts in each buffer's cursor metadata.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <span>

#include "platform/geometry.hpp"
#include "platform/screen.hpp"

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_registry;
struct spa_pod;

namespace vantrel::platform::mutter {

// The largest cursor bitmap a producer may attach (GNOME uses 384x384): the
// metadata room asked for must hold it, or the producer drops the metadata.
inline constexpr std::uint32_t max_cursor_side = 384;
// Larger pictures than this per axis are refused rather than copied.
inline constexpr std::uint32_t max_picture_side = 16384;

// The latest picture, rows packed bytes_per_row apart.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t bytes_per_row = 0;
    std::vector<std::uint8_t> bytes;
};

// Where a picture of width x height lies in a buffer of maxsize bytes, from
// the chunk's stride and offset (stride 0: rows packed), or nothing when its
// rows do not all lie inside the buffer. The chunk lives in memory the
// producer shares and may rewrite at any time: its fields are read once, by
// the caller, and passed here as values.
struct PictureLayout {
    std::size_t offset = 0;
    std::size_t stride = 0;
};
std::optional<PictureLayout> picture_layout(std::uint32_t width, std::uint32_t height, std::int32_t chunk_stride,
                                            std::uint32_t chunk_offset, std::uint32_t maxsize);

// The pointer's image in a buffer's cursor metadata (the bytes of the whole
// metadata area: a spa_meta_cursor, and at its bitmap offset a spa_meta_bitmap
// of premultiplied RGBA or BGRA), as straight RGBA cut to max_shape_side; null
// when the area carries no image or one that does not fit inside it.
inline constexpr std::uint32_t max_shape_side = 256;
std::shared_ptr<const PointerShape> cursor_bitmap_shape(std::span<const std::uint8_t> meta, std::uint64_t serial);

class PipeWireFrames {
public:
    // Connects to the node on the PipeWire of $XDG_RUNTIME_DIR and waits (at most
    // limit) for the first picture, so the producer has taken the size.
    static std::expected<std::unique_ptr<PipeWireFrames>, std::string> open(std::uint32_t node, std::uint32_t width,
                                                                             std::uint32_t height,
                                                                             std::chrono::milliseconds limit);
    ~PipeWireFrames();
    PipeWireFrames(const PipeWireFrames&) = delete;
    PipeWireFrames& operator=(const PipeWireFrames&) = delete;

    // Copies the latest picture into out when it is newer than generation;
    // returns the picture's generation (0 while there is none).
    std::uint64_t latest(Picture& out, std::uint64_t generation);
    // The latest picture's generation (0 while there is none), without copying it.
    std::uint64_t generation();
    // The pointer in the stream's points, or nothing while it is off the stream.
    std::optional<Point> pointer();
    // The pointer's last image the producer sent, or null before any.
    std::shared_ptr<const PointerShape> pointer_shape();
    // The size the producer agreed to, once agreed.
    std::optional<PixelSize> agreed_size();
    // Waits (at most limit) until buffers flow: the stream is started on both
    // sides of the link. False when it ended or did not start in time.
    bool wait_streaming(std::chrono::milliseconds limit);
    // Whether the producer went away (GNOME ended the monitor, its node left
    // PipeWire, or the stream failed): no picture comes any more. The stream
    // is never linked to another producer.
    bool ended();

    // PipeWire callbacks; called on the stream's loop thread.
    void on_format(const spa_pod* param);
    void on_process();
    void on_state(int state, const char* error);
    void on_global_removed(std::uint32_t id);

private:
    PipeWireFrames() = default;
    // Pauses and resumes the stream, which has the producer start afresh.
    void ask_for_picture();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_registry* registry_ = nullptr;
    std::uint32_t target_ = 0;  // the producer's node
    struct Hook;
    std::unique_ptr<Hook> hook_;

    std::mutex mutex_;
    std::condition_variable arrived_;
    Picture picture_;
    std::uint64_t generation_ = 0;
    std::optional<Point> pointer_;
    std::shared_ptr<const PointerShape> shape_;
    std::uint64_t shape_serial_ = 0;
    std::optional<PixelSize> size_;
    bool ended_ = false;
    bool streaming_ = false;
    std::uint32_t format_ = 0;
    std::string failure_;
};

}  // namespace vantrel::platform::mutter
