// Recording fake of the Core Audio table. It writes into the same log as the
// Objective-C fake, so that the order across both tables is checked, and it
// keeps the taps, devices and callback registrations that are still alive.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/macos/core_audio_ops.hpp"
#include "recording_objects.hpp"

namespace vantrel::platform::macos::testing {

// The address of this empty function is the IoProcId that create_io_proc_id hands out, so id_text
// can tell whether stop and destroy get that same id back.
inline void fake_io_proc_id() {}

// Splits a 32-bit code into four characters, most significant byte first, so selectors and scopes
// appear in the log as text such as "tfmt".
inline std::string four_cc(std::uint32_t code) {
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Each successful create or start is recorded in the sets and flags below, and each destroy or
// stop clears it, so leftovers shows what teardown missed.
class RecordingAudio {
public:
    // The log is held by reference: it must outlive this fake, and lines from both fakes
    // interleave in call order.
    explicit RecordingAudio(std::vector<std::string>& log) : log(log) {}

    // Statuses by call: create_process_tap, get_property_data (of any
    // property) or get_property_data <selector> (of one), create_aggregate_device,
    // create_io_proc_id, device_start.
    std::map<std::string, OsStatus> statuses;
    // Copied out only when the tap itself is asked for 'tfmt' with exactly sizeof format bytes.
    AudioStreamDescription format{48000, audio_format_linear_pcm, audio_format_flag_is_float | (1u << 3), 8, 1, 8, 2,
                                  32, 0};
    // The ids written out by successful creations; the default output id is also the only object
    // that answers 'uid '.
    AudioObjectId tap_id = 11;
    AudioObjectId device_id = 22;
    AudioObjectId output_id = 33;        // the default output device
    std::string output_uid = "BuiltInSpeakerDevice";

    std::vector<std::string>& log;
    // Strings, dictionaries and arrays made through ops land here; owned ones must be released
    // once.
    ObjectTable cf;  // CoreFoundation objects
    // Set only by a successful create_io_proc_id, so tests can invoke the callback with the
    // context the code passed.
    void* client = nullptr;  // what the registered callback is called with

    // Taps, devices, registrations and running devices not undone yet, and
    // CoreFoundation objects not released.
    std::vector<std::string> leftovers() const {
        // CoreFoundation names come first, then taps, devices and the two flags; after a tap and
        // device are made and never destroyed, the list ends with "tap 11", "device 22".
        std::vector<std::string> left = cf.live();
        for (auto t : taps_) left.push_back("tap " + std::to_string(t));
        for (auto d : devices_) left.push_back("device " + std::to_string(d));
        if (registered_) left.push_back("io proc");
        if (running_) left.push_back("running");
        return left;
    }

    // The lambdas capture this, so the fake must outlive every table it returns; each call builds
    // a new table over the same state.
    std::shared_ptr<CoreAudioOps> ops() {
        auto o = std::make_shared<CoreAudioOps>();
        o->create_process_tap = [this](ObjcId description, AudioObjectId* tap) {
            const OsStatus s = status("create_process_tap");
            log.push_back("create process tap " + ObjectTable::name(description) + " -> " + std::to_string(s));
            // On failure *tap is left untouched and nothing is recorded as alive.
            if (!s) taps_.insert(*tap = tap_id);
            return s;
        };
        o->get_property_data = [this](AudioObjectId object, const AudioPropertyAddress& address, std::uint32_t* size,
                                      void* out) {
            const std::string selector = four_cc(address.mSelector);
            OsStatus s = status("get_property_data");
            // A status set for every property wins; only when that is zero is the one for this
            // selector consulted.
            if (!s) s = status("get_property_data " + selector);
            log.push_back("get property " + std::to_string(object) + " " + selector + " " +
                          four_cc(address.mScope) + " " + std::to_string(address.mElement) + " size " +
                          std::to_string(*size) + " -> " + std::to_string(s));
            // A failing query returns before touching out.
            if (s) return s;
            // Each property from the object that has it, in the size it has.
            if (selector == "tfmt" && object == tap_id && *size == sizeof format) {
                std::memcpy(out, &format, sizeof format);
            } else if (selector == "dOut" && object == 1 && *size == sizeof output_id) {
                std::memcpy(out, &output_id, sizeof output_id);
            } else if (selector == "uid " && object == output_id && *size == sizeof(CfRef)) {
                // Each query makes a new owned string, so two queries that are not released leave
                // two entries in leftovers.
                const CfRef uid = cf.make("\"" + output_uid + "\"", true);  // the caller releases it
                std::memcpy(out, &uid, sizeof uid);
            } else {
                // Any other object, selector or size gives this status even when no failure was
                // configured.
                return OsStatus(four_char_code("who?"));  // kAudioHardwareUnknownPropertyError
            }
            return s;
        };
        o->create_aggregate_device = [this](CfRef description, AudioObjectId* device) {
            // Records a fault if the description was released before the device was created,
            // whether or not creation then fails.
            cf.check_usable(description, "aggregate device");
            const OsStatus s = status("create_aggregate_device");
            log.push_back("create aggregate device " + ObjectTable::name(description) + " -> " + std::to_string(s));
            if (!s) devices_.insert(*device = device_id);
            return s;
        };
        o->create_io_proc_id = [this](AudioObjectId device, void* c, IoProcId* id) {
            const OsStatus s = status("create_io_proc_id");
            log.push_back("create io proc " + std::to_string(device) + (c ? " with context" : " without context") +
                          " -> " + std::to_string(s));
            // The context and the registration are kept only on success.
            if (!s) {
                client = c;
                registered_ = true;
                *id = &fake_io_proc_id;
            }
            return s;
        };
        o->device_start = [this](AudioObjectId device, IoProcId id) {
            const OsStatus s = status("device_start");
            log.push_back("start " + std::to_string(device) + id_text(id) + " -> " + std::to_string(s));
            if (!s) running_ = true;
            return s;
        };
        // Stop and the destroys below always succeed and clear state whether or not it was set, so
        // a repeated call shows only as a second log line.
        o->device_stop = [this](AudioObjectId device, IoProcId id) {
            log.push_back("stop " + std::to_string(device) + id_text(id));
            running_ = false;
            return OsStatus(0);
        };
        o->destroy_io_proc_id = [this](AudioObjectId device, IoProcId id) {
            log.push_back("destroy io proc " + std::to_string(device) + id_text(id));
            registered_ = false;
            return OsStatus(0);
        };
        o->destroy_aggregate_device = [this](AudioObjectId device) {
            log.push_back("destroy aggregate device " + std::to_string(device));
            devices_.erase(device);
            return OsStatus(0);
        };
        o->destroy_process_tap = [this](AudioObjectId tap) {
            log.push_back("destroy process tap " + std::to_string(tap));
            taps_.erase(tap);
            return OsStatus(0);
        };
        // Each string is owned and named with its quotes, so the text uid reads "uid" inside
        // dictionaries.
        o->cf_string = [this](std::string_view text) { return cf.make("\"" + std::string(text) + "\"", true); };
        o->cf_true = [this] {
            // Made once and not owned: every call returns the same object, and releasing it is
            // recorded as an extra release.
            if (!true_) true_ = cf.make("true", false);
            return true_;
        };
        // Indexed by keys.size(), so values must be at least as long; a key "uid" with cf_true
        // gives {"uid": true}.
        o->cf_dictionary = [this](std::span<const CfRef> keys, std::span<const CfRef> values) {
            std::string text = "{";
            for (std::size_t i = 0; i < keys.size(); ++i)
                text += (i ? ", " : "") + ObjectTable::name(keys[i]) + ": " + ObjectTable::name(values[i]);
            return cf.make(text + "}", true);
        };
        o->cf_array = [this](std::span<const CfRef> values) {
            std::string text = "[";
            for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + ObjectTable::name(values[i]);
            return cf.make(text + "]", true);
        };
        // A nil or second release is recorded in cf.faults, not in the log.
        o->cf_release = [this](CfRef object) { cf.release(object); };
        return o;
    }

private:
    // A call with no entry in statuses succeeds with 0.
    OsStatus status(const std::string& call) const {
        auto it = statuses.find(call);
        return it == statuses.end() ? 0 : it->second;
    }
    static std::string id_text(IoProcId id) { return id == &fake_io_proc_id ? " with its io proc" : " with another id"; }

    // Sets keyed by id: creating twice with the same id still leaves one entry, and one destroy
    // removes it.
    std::set<AudioObjectId> taps_, devices_;
    bool registered_ = false;
    bool running_ = false;
    CfRef true_ = nullptr;
};

}  // namespace vantrel::platform::macos::testing
