// The PipeWire consumer against a PipeWire daemon of the test's own, with no
// session manager: the test links a video producer of its own to the
// consumer, and nothing destroys the consumer when the producer goes, as a
// session manager that leaves such a stream paused does not. The consumer
// must notice the end all the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pipewire/pipewire.h>
#include <signal.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/mutter/pipewire_frames.hpp"

extern char** environ;

namespace vantrel::platform::mutter {
namespace {

using namespace std::chrono_literals;

// Same polling as the GNOME helpers, with a 10 s default.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return ok();
}

// A PipeWire daemon in a runtime folder of its own, which this process then uses.
class OwnPipeWire {
public:
    // Runs pipewire in a fresh runtime folder, without the PIPEWIRE_ variables or the session bus
    // address the test inherited, and waits for its pipewire-0 socket. Only then points this
    // process's XDG_RUNTIME_DIR at the folder, so the producer and consumer created after it reach
    // this daemon.
    OwnPipeWire() {
        char folder[] = "/tmp/vantrel-pipewire.XXXXXX";
        if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp failed");
        dir_ = folder;
        std::vector<std::string> variables{"XDG_RUNTIME_DIR=" + dir_};
        for (char** e = environ; *e; ++e) {
            const std::string_view v(*e);
            if (!v.starts_with("XDG_RUNTIME_DIR=") && !v.starts_with("PIPEWIRE_") &&
                !v.starts_with("DBUS_SESSION_BUS_ADDRESS="))
                variables.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = dir_ + "/log";
        // The daemon's stdout goes to a log in the folder and stderr is duplicated onto it.
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char program[] = "pipewire";
        char* argv[] = {program, nullptr};
        // posix_spawnp looks pipewire up on PATH.
        const int rc = posix_spawnp(&pid_, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start pipewire");
        if (!eventually([&] { return std::filesystem::exists(dir_ + "/pipewire-0"); }))
            throw std::runtime_error("pipewire did not come up in " + dir_);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        unsetenv("PIPEWIRE_REMOTE");
        unsetenv("PIPEWIRE_RUNTIME_DIR");
    }
    ~OwnPipeWire() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Removes the folder with the socket and log once the daemon is reaped.
        std::filesystem::remove_all(dir_);
    }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

// How the producer draws: a picture every 50 ms, or as GNOME does on an
// idle monitor, one picture each time its stream starts, the first one lost
// (drawn before the buffers were there).
enum class Painting { steadily, once_per_start_first_lost };

// A client of the daemon on a loop of its own: a BGRx video producer, the
// nodes the daemon shows, and links.
class Producer {
public:
    // BGRx uses 4 bytes a pixel, so a picture is 640 * 480 * 4 = 1228800 bytes.
    static constexpr std::uint32_t width = 640, height = 480;

    // The thread loop is started before connecting, so each PipeWire call from here on holds its
    // lock; lock_guard on *this works through lock() and unlock().
    explicit Producer(Painting painting = Painting::steadily) : painting_(painting) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("test-producer", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        std::lock_guard lock(*this);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) throw std::runtime_error("the producer cannot reach PipeWire");
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        registry_events_.version = PW_VERSION_REGISTRY_EVENTS;
        // Runs on the loop thread and keeps the latest node id per media class; mutex_ is needed
        // as node() reads from the test thread without the loop lock.
        registry_events_.global = [](void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                     const spa_dict* props) {
            if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
            const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
            auto* p = static_cast<Producer*>(self);
            std::lock_guard names(p->mutex_);
            if (media_class) p->nodes_[media_class] = id;
        };
        pw_registry_add_listener(registry_, &registry_listener_, &registry_events_, this);

        stream_ = pw_stream_new(core_, "test-producer",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CLASS, "Video/Source",
                                                  nullptr));
        stream_events_.version = PW_VERSION_STREAM_EVENTS;
        // Once a format is chosen, asks for 4 buffers (2 to 16) of one block each, a whole packed
        // picture in size with rows of width * 4 bytes, in memfd or plain memory.
        stream_events_.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
            if (id != SPA_PARAM_Format || !param) return;
            std::uint8_t buffer[512];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
                &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
                SPA_PARAM_BUFFERS_size, SPA_POD_Int(int(width * height * 4)), SPA_PARAM_BUFFERS_stride,
                SPA_POD_Int(int(width * 4)), SPA_PARAM_BUFFERS_dataType,
                SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
            pw_stream_update_params(static_cast<Producer*>(self)->stream_, params, 1);
        };
        // Only in the once-per-start mode: the first time the stream streams is the lost picture
        // and paints nothing; each later start paints one picture, pushed at once when this stream
        // drives.
        stream_events_.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
            auto* p = static_cast<Producer*>(self);
            if (state != PW_STREAM_STATE_STREAMING || p->painting_ != Painting::once_per_start_first_lost) return;
            if (++p->starts_ == 1) return;
            p->paint_ = true;
            if (pw_stream_is_driving(p->stream_)) pw_stream_trigger_process(p->stream_);
        };
        // A buffer goes back with chunk size 0 unless this cycle paints; the once mode paints only
        // when paint_ was set, and exchange clears it so one start gives one picture.
        stream_events_.process = [](void* self) {
            auto* p = static_cast<Producer*>(self);
            pw_buffer* b = pw_stream_dequeue_buffer(p->stream_);
            if (!b) return;
            spa_data& data = b->buffer->datas[0];
            data.chunk->size = 0;
            const bool paint = p->painting_ == Painting::steadily || std::exchange(p->paint_, false);
            // Painting needs mapped memory at least one picture long.
            if (paint && data.data && data.maxsize >= width * height * 4) {
                // Every byte is 0x80, the value the second test checks in the first byte.
                std::memset(data.data, 0x80, width * height * 4);
                data.chunk->offset = 0;
                data.chunk->stride = int(width * 4);
                data.chunk->size = width * height * 4;
            }
            pw_stream_queue_buffer(p->stream_, b);
        };
        pw_stream_add_listener(stream_, &stream_listener_, &stream_events_, this);
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_rectangle size{width, height};
        spa_fraction rate{0, 1};
        const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format, SPA_POD_Id(SPA_VIDEO_FORMAT_BGRx), SPA_FORMAT_VIDEO_size,
            SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
        // As the driver, this stream's cycles run when it triggers them; MAP_BUFFERS gives the
        // data pointer checked in process.
        pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        // Triggers a cycle every 50 ms while the stream exists and drives; in the once mode these
        // cycles send empty buffers.
        timer_ = pw_loop_add_timer(
            pw_thread_loop_get_loop(loop_),
            [](void* self, std::uint64_t) {
                auto* p = static_cast<Producer*>(self);
                if (p->stream_ && pw_stream_is_driving(p->stream_)) pw_stream_trigger_process(p->stream_);
            },
            this);
        timespec first{0, 50'000'000}, every{0, 50'000'000};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer_, &first, &every, false);
    }
    ~Producer() {
        // The loop thread is stopped first so no callback runs during teardown; stream_ is null
        // here after go().
        pw_thread_loop_stop(loop_);
        if (stream_) pw_stream_destroy(stream_);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        pw_core_disconnect(core_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    void lock() { pw_thread_loop_lock(loop_); }
    void unlock() { pw_thread_loop_unlock(loop_); }

    // The id of a node of the media class, once the daemon has shown it.
    std::optional<std::uint32_t> node(const std::string& media_class) {
        std::lock_guard names(mutex_);
        auto at = nodes_.find(media_class);
        if (at == nodes_.end()) return std::nullopt;
        return at->second;
    }
    // Null until the stream has been given a node, and after go().
    std::optional<std::uint32_t> own_node() {
        std::lock_guard lock(*this);
        const auto id = stream_ ? pw_stream_get_node_id(stream_) : SPA_ID_INVALID;
        if (id == SPA_ID_INVALID) return std::nullopt;
        return id;
    }
    // What a session manager does: links this producer's output to node.
    void link_to(std::uint32_t node) {
        std::lock_guard lock(*this);
        const std::string from = std::to_string(pw_stream_get_node_id(stream_)), to = std::to_string(node);
        // object.linger keeps the link in the daemon after this client drops its proxy.
        auto* props = pw_properties_new(PW_KEY_LINK_OUTPUT_NODE, from.c_str(), PW_KEY_LINK_INPUT_NODE, to.c_str(),
                                        PW_KEY_OBJECT_LINGER, "true", nullptr);
        auto* link = pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                           &props->dict, 0);
        pw_properties_free(props);
        // The link lingers on in the daemon: the proxy is not needed.
        if (link) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(link));
    }
    // The producer goes, its node with it.
    void go() {
        // stream_ is cleared so the timer, own_node and the destructor see the stream gone.
        std::lock_guard lock(*this);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        pw_core_sync(core_, PW_ID_CORE, 0);
    }

private:
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook registry_listener_{};
    pw_registry_events registry_events_{};
    pw_stream* stream_ = nullptr;
    spa_hook stream_listener_{};
    pw_stream_events stream_events_{};
    spa_source* timer_ = nullptr;
    Painting painting_;
    // Counts the times the stream reached streaming, to tell the lost first picture from later
    // starts.
    int starts_ = 0;      // on the loop thread
    bool paint_ = false;  // on the loop thread
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> nodes_;
};

// Opens a consumer of the producer's node, linking the two as a session
// manager would.
std::expected<std::unique_ptr<PipeWireFrames>, std::string> open_linked(Producer& producer) {
    // Waits for the producer's node, then opens the consumer on another thread while this one
    // finds the consumer's node by media class and links it, with no session manager to do that.
    if (!eventually([&] { return producer.own_node().has_value(); })) return std::unexpected("the producer has no node");
    const auto target = *producer.own_node();
    std::expected<std::unique_ptr<PipeWireFrames>, std::string> frames = std::unexpected("not opened");
    // frames is assigned on the open thread and read here only after join.
    std::thread open([&] { frames = PipeWireFrames::open(target, Producer::width, Producer::height, 10s); });
    const bool linked = eventually([&] {
        // Links the node the registry last reported under the consumer's media class.
        if (auto consumer = producer.node("Stream/Input/Video")) {
            producer.link_to(*consumer);
            return true;
        }
        return false;
    });
    open.join();
    // Without a link, whatever open returned is dropped in favour of this message.
    if (!linked) return std::unexpected("the consumer's node never appeared");
    return frames;
}

TEST(PipeWireFrames, TheStreamEndsWhenItsProducersNodeGoesThoughNothingDestroysIt) {
    OwnPipeWire daemon;
    Producer producer;
    auto frames = open_linked(producer);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    // The size agreed is the producer's only offered one, 640 by 480.
    EXPECT_EQ((*frames)->agreed_size(), (PixelSize{Producer::width, Producer::height}));
    ASSERT_FALSE((*frames)->ended());

    // Only the producer's stream and node go; the consumer object is kept and must see the end on
    // its own.
    producer.go();
    EXPECT_TRUE(eventually([&] { return (*frames)->ended(); }))
        << "the producer's node went and the consumer still waits for pictures";
}

// A producer that lost the first picture of an idle monitor sends none until
// something changes: the consumer has it start again, and the tablet gets
// the monitor's picture without anything moving on it.
TEST(PipeWireFrames, AFirstPictureTheProducerLostIsAskedForAgain) {
    OwnPipeWire daemon;
    // The first start paints nothing; a picture comes only if the consumer makes the stream start
    // again.
    Producer producer(Painting::once_per_start_first_lost);
    auto frames = open_linked(producer);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    Picture picture;
    // A return above 0 is taken as a picture delivered.
    EXPECT_GT((*frames)->latest(picture, 0), 0u) << "the monitor stayed without a picture";
    EXPECT_EQ(picture.width, Producer::width);
    EXPECT_EQ(picture.height, Producer::height);
    // 640 * 480 * 4 bytes, the producer's full packed picture.
    ASSERT_EQ(picture.bytes.size(), std::size_t(Producer::width) * Producer::height * 4);
    EXPECT_EQ(picture.bytes[0], 0x80);
}

}  // namespace
}  // namespace vantrel::platform::mutter
