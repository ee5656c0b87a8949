#include "pulse_system_audio.hpp"

#include "pulse_connection.hpp"
#include "pulse_host_mute.hpp"

namespace vantrel::platform {

namespace {

using namespace pulse;

constexpr pa_usec_t fragment_usec = 10'000;

// One running capture: the connection, the optional host mute and the record
// stream on the monitor source. Destruction undoes them in reverse order.
class PulseCapture final : public AudioCaptureStream {
public:
    PulseCapture(std::unique_ptr<PulseConnection> connection, AudioCycleHandler on_cycle)
        : connection_(std::move(connection)), on_cycle_(std::move(on_cycle)) {}

    ~PulseCapture() override {
        {
            PulseConnection::Lock lock(*connection_);
            // Read callbacks run under this lock, so none runs after this block.
            if (stream_) {
                pa_stream_set_read_callback(stream_.get(), nullptr, nullptr);
                pa_stream_disconnect(stream_.get());
                stream_.reset();
            }
            mute_.reset();
        }
        connection_.reset();
    }

    AudioFormat format() const override { return format_; }

    std::expected<void, std::string> begin(bool mute_host) {
        PulseConnection::Lock lock(*connection_);
        auto& c = *connection_;
        // Else a capture after a crash would take the dead run's sink for the
        // computer's output, and keep the computer silent for good.
        HostMute::recover_abandoned(c);
        const auto default_sink = c.default_sink_name();
        if (!default_sink) return std::unexpected(std::string("the sound server has no default output"));
        auto output = c.sink_by_name(*default_sink);
        if (!output) return std::unexpected("cannot read the default output " + *default_sink + ": " + c.last_error());
        if (mute_host) {
            auto mute = HostMute::engage(c, *output);
            if (!mute) return std::unexpected(std::move(mute.error()));
            mute_ = std::move(*mute);
            output = mute_->sink();
        }
        return record(*output);
    }

private:
    std::expected<void, std::string> record(const SinkInfo& sink) {
        auto& c = *connection_;
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, sink.spec.rate, sink.spec.channels};
        stream_.reset(pa_stream_new(c.context(), "System audio capture", &spec, &sink.channel_map));
        if (!stream_) return std::unexpected("cannot create the record stream: " + c.last_error());
        pa_stream_set_state_callback(stream_.get(), on_state, this);
        pa_stream_set_read_callback(stream_.get(), on_read, this);

        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(fragment_usec, &spec));
        // Never moved to another source: if the monitor goes, the capture ends
        // rather than silently recording a microphone.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        const std::string& source = sink.monitor_source.empty() ? sink.name + ".monitor" : sink.monitor_source;
        auto refused = [&] { return std::unexpected("cannot record from " + source + ": " + c.last_error()); };
        if (pa_stream_connect_record(stream_.get(), source.c_str(), &attr, flags) < 0) return refused();
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_.get());
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return refused();
            c.wait();
        }
        format_ = AudioFormat{static_cast<double>(spec.rate), spec.channels, false};
        return {};
    }

    static void on_state(pa_stream*, void* self) { static_cast<PulseCapture*>(self)->connection_->signal(); }

    static void on_read(pa_stream* stream, std::size_t, void* self) {
        auto* capture = static_cast<PulseCapture*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0) return;
            // A hole (data lost on the server side) comes as null data with a length: skip it.
            if (data) capture->deliver(static_cast<const std::uint8_t*>(data), length);
            pa_stream_drop(stream);
        }
    }

    void deliver(const std::uint8_t* data, std::size_t length) noexcept {
        const AudioBufferView buffer{data, length};
        try {
            on_cycle_(format_, std::span(&buffer, 1));
        } catch (...) {
            // Nothing may unwind through the library's C frames; the chunk is lost.
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    AudioCycleHandler on_cycle_;
    AudioFormat format_;
    std::unique_ptr<HostMute> mute_;
    StreamPtr stream_;
};

}  // namespace

std::expected<std::unique_ptr<AudioCaptureStream>, std::string> PulseSystemAudio::start(
    bool mute_host, AudioCycleHandler on_cycle) {
    auto connection = PulseConnection::open(server_);
    if (!connection) return std::unexpected(std::move(connection.error()));
    auto capture = std::make_unique<PulseCapture>(std::move(*connection), std::move(on_cycle));
    // On failure the capture's destructor undoes whatever was done.
    if (auto begun = capture->begin(mute_host); !begun) return std::unexpected(std::move(begun.error()));
    return capture;
}

}  // namespace vantrel::platform
