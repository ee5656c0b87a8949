#include "pulse_host_mute.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "platform/linux/common/process_owner.hpp"

namespace vantrel::platform::pulse {

namespace {

constexpr std::string_view sink_prefix = "vantrel_capture_";

// Unique per process and per capture, so that two programs (or two captures)
// never fight over one sink name.
std::string private_sink_name() {
    static std::atomic<unsigned> counter{0};
    return std::string(sink_prefix) + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

// The null sink takes the output's own format, so that the streams moved onto
// it are not resampled or remixed. It records the output it took over from and
// its owner, so that a later run can undo it if this process dies holding it.
// (Sink names are letters, digits, '.', '-' and '_': no quoting is needed.)
std::string null_sink_arguments(const std::string& name, const SinkInfo& output) {
    char map[PA_CHANNEL_MAP_SNPRINT_MAX];
    pa_channel_map_snprint(map, sizeof map, &output.channel_map);
    return "sink_name=" + name + " format=float32le rate=" + std::to_string(output.spec.rate) +
           " channels=" + std::to_string(output.spec.channels) + " channel_map=" + map +
           " sink_properties=\"device.description=Vantrel vantrel.origin=" + output.name +
           " vantrel.owner=" + linux_owner::owner_tag() + "\"";
}

}  // namespace

std::expected<std::unique_ptr<HostMute>, std::string> HostMute::engage(PulseConnection& connection,
                                                                       const SinkInfo& output) {
    const std::string name = private_sink_name();
    const auto module = connection.load_module("module-null-sink", null_sink_arguments(name, output));
    if (!module) return std::unexpected("cannot create the capture sink: " + connection.last_error());
    // From here on the destructor undoes whatever has been done.
    std::unique_ptr<HostMute> mute(new HostMute(connection, *module, output.name));

    auto sink = connection.sink_by_name(name);
    if (!sink) return std::unexpected("cannot find the capture sink: " + connection.last_error());
    mute->sink_ = std::move(*sink);
    // New streams follow the default output.
    if (!connection.set_default_sink(name)) {
        return std::unexpected("cannot make the capture sink the default output: " + connection.last_error());
    }
    auto inputs = connection.sink_inputs();
    if (!inputs) return std::unexpected("cannot list the playback streams: " + connection.last_error());
    for (const SinkInput& input : *inputs) {
        if (input.sink == mute->sink_.index) continue;
        // A stream that refuses to move keeps playing where it is.
        if (connection.move_sink_input(input.index, mute->sink_.index)) mute->moved_.push_back(input);
    }
    return mute;
}

void HostMute::recover_abandoned(PulseConnection& c) {
    auto sinks = c.sinks();
    if (!sinks) return;
    auto abandoned = [&](const SinkListing& sink) {
        return sink.name.starts_with(sink_prefix) && linux_owner::owner_is_gone(sink.owner);
    };
    auto is_live_sink = [&](const std::string& name) {
        return std::ranges::any_of(*sinks, [&](const SinkListing& s) { return s.name == name && !abandoned(s); });
    };
    for (const SinkListing& sink : *sinks) {
        if (!abandoned(sink)) continue;
        // Where its playback goes back to: the output it took over from, else
        // the default output when that is a real one.
        std::string target = is_live_sink(sink.origin) ? sink.origin : std::string();
        const auto current_default = c.default_sink_name();
        if (target.empty() && current_default && is_live_sink(*current_default)) target = *current_default;
        if (!target.empty()) {
            if (current_default == sink.name) c.set_default_sink(target);
            if (auto inputs = c.sink_inputs()) {
                for (const SinkInput& input : *inputs) {
                    if (input.sink == sink.index) c.move_sink_input(input.index, target);
                }
            }
        }
        if (sink.owner_module != PA_INVALID_INDEX) c.unload_module(sink.owner_module);
    }
}

HostMute::~HostMute() {
    auto& c = connection_;
    auto on_capture_sink = [&] {
        std::vector<std::uint32_t> inputs;
        if (auto all = c.sink_inputs()) {
            for (const SinkInput& input : *all) {
                if (input.sink == sink_.index) inputs.push_back(input.index);
            }
        }
        return inputs;
    };
    // Streams go back to where they played before, ahead of the default
    // change: the server moves the streams of an old default output to the
    // new one, and would carry these along.
    for (std::uint32_t input : on_capture_sink()) {
        auto was = std::ranges::find(moved_, input, &SinkInput::index);
        if (was != moved_.end()) c.move_sink_input(input, was->sink);
    }
    if (!sink_.name.empty() && c.default_sink_name() == sink_.name) c.set_default_sink(previous_default_);
    // Streams that started during the capture, or whose sink has gone.
    for (std::uint32_t input : on_capture_sink()) c.move_sink_input(input, previous_default_);
    // Whatever still plays on the sink is rescued by the server when it goes.
    c.unload_module(module_);
}

}  // namespace vantrel::platform::pulse
