// A connection to the sound server with its own event thread, and the few
// server queries and commands the capture needs, each waited for in turn.
#pragma once

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::platform::pulse {

struct MainloopDeleter {
    void operator()(pa_threaded_mainloop* loop) const noexcept;
};
struct ContextDeleter {
    void operator()(pa_context* context) const noexcept;
};
struct StreamDeleter {
    void operator()(pa_stream* stream) const noexcept;
};
struct OperationDeleter {
    void operator()(pa_operation* op) const noexcept { pa_operation_unref(op); }
};
struct ProplistDeleter {
    void operator()(pa_proplist* props) const noexcept { pa_proplist_free(props); }
};

using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;
using StreamPtr = std::unique_ptr<pa_stream, StreamDeleter>;
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;
using ProplistPtr = std::unique_ptr<pa_proplist, ProplistDeleter>;

struct SinkInfo {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string monitor_source;
    pa_sample_spec spec{};
    pa_channel_map channel_map{};
};

// A sink as listed, with what a capture sink records about itself.
struct SinkListing {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::uint32_t owner_module = PA_INVALID_INDEX;
    std::string origin;  // property "vantrel.origin": the output it took over from
    std::string owner;   // property "vantrel.owner": the process that made it (process_owner.hpp)
};

struct SinkInput {
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint32_t sink = PA_INVALID_INDEX;
};

class PulseConnection {
public:
    // Connects to server (empty: the library's default, which honours
    // $PULSE_SERVER) without ever spawning a daemon.
    static std::expected<std::unique_ptr<PulseConnection>, std::string> open(const std::string& server);

    // Stops the event thread, then disconnects.
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Holds the event thread off; every call below needs it held.
    class Lock {
    public:
        explicit Lock(PulseConnection& c) : loop_(c.loop_.get()) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    pa_context* context() const { return context_.get(); }
    pa_threaded_mainloop* mainloop() const { return loop_.get(); }
    // The library's text for the context's last error.
    std::string last_error() const;
    // Sleeps until the event thread signals; the lock is released meanwhile.
    void wait() const { pa_threaded_mainloop_wait(loop_.get()); }
    void signal() const { pa_threaded_mainloop_signal(loop_.get(), 0); }

    // Server queries and commands; each waits for the server's answer.
    std::optional<std::string> default_sink_name();
    std::optional<SinkInfo> sink_by_name(const std::string& name);
    std::optional<std::vector<SinkInput>> sink_inputs();
    std::optional<std::vector<SinkListing>> sinks();
    std::optional<std::uint32_t> load_module(const std::string& name, const std::string& arguments);
    bool unload_module(std::uint32_t index);
    bool set_default_sink(const std::string& name);
    bool move_sink_input(std::uint32_t input, std::uint32_t sink);
    bool move_sink_input(std::uint32_t input, const std::string& sink);

private:
    PulseConnection() = default;
    // Waits until op has finished; true when it completed rather than was cancelled.
    bool finish(pa_operation* op);
    bool finish_success(pa_operation* op, bool& success);

    MainloopPtr loop_;
    ContextPtr context_;
};

}  // namespace vantrel::platform::pulse
