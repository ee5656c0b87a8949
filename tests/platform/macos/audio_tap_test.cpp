// The system audio tap: the calls of its start in order across the object
// runtime and Core Audio, every failure with its text and what it undoes, the
// teardown order, and the chunks its IO callback turns into.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <set>
#include <thread>

#include "audio_out/audio_capture.hpp"
#include "platform/macos/command_guard.hpp"
#include "platform/macos/mac_system_audio.hpp"
#include "recording_audio.hpp"
#include "recording_objc.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingAudio;
using testing::RecordingObjc;
using Log = std::vector<std::string>;

// The default output device is the aggregate's main sub-device and its only
// one, the tap is in its tap list with drift compensation, and the
// aggregate's UID carries the tap's.
const std::string aggregate_line =
    "create aggregate device {\"name\": \"Vantrel Audio Tap\", "
    "\"uid\": \"com.vantrel.audiotap.6F1C3E2A-0000-4000-8000-00000000CAFE\", "
    "\"master\": \"BuiltInSpeakerDevice\", \"subdevices\": [{\"uid\": \"BuiltInSpeakerDevice\"}], "
    "\"private\": true, \"tapautostart\": true, "
    "\"taps\": [{\"uid\": \"6F1C3E2A-0000-4000-8000-00000000CAFE\", \"drift\": true}]} -> 0";

// The full call log of a successful start, objects and Core Audio calls interleaved in one
// sequence, with mute as the value passed to setMuteBehavior. The description and the autorelease
// pool are released only after the device has started. The failure rows below reuse a prefix of
// this log built with mute 1.
Log started_log(int mute) {
    return {
        "NSAutoreleasePool alloc",
        "NSAutoreleasePool#1 init",
        "NSArray array",
        "CATapDescription alloc",
        "CATapDescription#1 initStereoGlobalTapButExcludeProcesses: []",
        "CATapDescription#1 setPrivate: YES",
        "CATapDescription#1 setMuteBehavior: " + std::to_string(mute),
        "CATapDescription#1 UUID",
        "NSUUID UUIDString",
        "uuid-string UTF8String",
        "create process tap CATapDescription#1 -> 0",
        "get property 11 tfmt glob 0 size 40 -> 0",
        "get property 1 dOut glob 0 size 4 -> 0",
        "get property 33 uid  glob 0 size 8 -> 0",
        aggregate_line,
        "create io proc 22 with context -> 0",
        "start 22 with its io proc -> 0",
        "CATapDescription#1 release",
        "NSAutoreleasePool#1 release",
    };
}

// The recording audio is built on the recording runtime's log, so one vector holds both kinds of
// call in the order they were made. The member order matters: objc must exist before audio takes
// its log, and both must exist before system takes their ops.
struct Rig {
    RecordingObjc objc;
    RecordingAudio audio{objc.log};
    std::shared_ptr<MacSystemAudio> system = std::make_shared<MacSystemAudio>(objc.ops(), audio.ops());
    // These are held in optionals so the constructor can fill them from the sender and receiver
    // pair that make_broadcast returns.
    std::optional<AudioSender> tx;
    std::optional<AudioReceiver> rx;

    Rig() {
        auto [sender, receiver] = make_broadcast<AudioChunk>(audio_channel_capacity);
        tx.emplace(std::move(sender));
        rx.emplace(std::move(receiver));
    }
    // Maps the setting text through audio_route and starts the capture on this rig's system and
    // sender. The result is an expected whose value may be empty, so tests check both the expected
    // and the capture inside it.
    auto start(std::string_view setting) { return audio_out::start(audio_out::audio_route(setting), *system, *tx); }
    // Checks that nothing created is still alive and that neither recorder saw a fault. The
    // streamed front() runs only when its check fails, which means the list is not empty.
    void expect_nothing_left() const {
        EXPECT_TRUE(audio.leftovers().empty()) << audio.leftovers().front();
        EXPECT_TRUE(objc.live().empty()) << objc.live().front();
        EXPECT_TRUE(objc.objects.faults.empty()) << objc.objects.faults.front();
        EXPECT_TRUE(audio.cf.faults.empty()) << audio.cf.faults.front();
    }
    // One IO cycle as the system would run it on the registered callback.
    OsStatus cycle(const AudioBufferListLayout* input) {
        // Calls the callback the way the system would for one cycle: the device, the input buffer
        // list third, and audio.client as the last (client data) argument, with every other
        // argument null.
        return tap_io_proc(audio.device_id, nullptr, input, nullptr, nullptr, nullptr, audio.client);
    }
    // The next chunk the publisher sends; waits for it, since it comes from
    // the publisher's thread.
    std::vector<std::uint8_t> next_chunk() {
        // Polls for at most 10000 tries with a 1 ms sleep after each, so roughly ten seconds.
        // Outcomes that are not chunks are skipped, and a chunk is dereferenced twice to reach its
        // bytes.
        for (int i = 0; i < 10000; ++i) {
            if (auto outcome = rx->try_recv())
                if (auto* chunk = std::get_if<AudioChunk>(&*outcome)) return **chunk;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // On timeout the test fails here and an empty vector is returned, so a caller's own size
        // check fails as well.
        ADD_FAILURE() << "no chunk arrived";
        return {};
    }
};

// An AudioBufferList of two buffers, laid out as the system lays it out.
struct TwoBufferList {
    // Mirrors the system's buffer list with room for exactly two buffers. mNumberBuffers tells the
    // callback how many of the two it may read.
    std::uint32_t mNumberBuffers = 0;
    AudioBufferLayout mBuffers[2];
    const AudioBufferListLayout* list() const { return reinterpret_cast<const AudioBufferListLayout*>(this); }
};
// The cast in list() is sound only while the buffers begin at the same offset as they do in the
// real layout.
static_assert(offsetof(TwoBufferList, mBuffers) == offsetof(AudioBufferListLayout, mBuffers));

// Makes count four-byte samples in which every byte of sample i equals first + i, wrapping at 256.
// For example, samples(2, 100) gives 100,100,100,100,101,101,101,101, so each sample can be told
// apart in a memcmp.
std::vector<std::uint8_t> samples(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(first + i / 4);
    return bytes;
}

TEST(MacAudioTap, StartSendsEveryCallInOrderAndTheSettingDecidesTheMute) {
    // "tablet" asks for mute behavior 1, while "both" and any unknown text give 0.
    for (const auto& [setting, mute] : {std::pair{"both", 0}, {"tablet", 1}, {"something else", 0}}) {
        Rig rig;
        auto capture = rig.start(setting);
        ASSERT_TRUE(capture) << capture.error();
        ASSERT_TRUE(*capture);
        EXPECT_EQ(rig.objc.log, started_log(mute)) << setting;
        // 48 kHz and two channels come from the recording audio's default tap format.
        EXPECT_EQ((*capture)->sample_rate(), 48000.0);
        EXPECT_EQ((*capture)->channels(), 2u);
        // After start, four things are alive: the tap (11), the aggregate device (22), the IO
        // proc, and the running device.
        EXPECT_EQ(rig.audio.leftovers(), (Log{"tap 11", "device 22", "io proc", "running"}));

        // Teardown: the callback stops before anything it uses goes away.
        rig.objc.log.clear();
        // Dropping the capture tears down in the reverse order of creation. The device is stopped
        // first so that the callback cannot run while its IO proc, device or tap is destroyed.
        capture->reset();
        EXPECT_EQ(rig.objc.log, (Log{"stop 22 with its io proc", "destroy io proc 22 with its io proc",
                                     "destroy aggregate device 22", "destroy process tap 11"}));
        rig.expect_nothing_left();
    }
}

TEST(MacAudioTap, OffCallsNothing) {
    Rig rig;
    // "off" succeeds with an empty capture and makes no call at all, not even the autorelease
    // pool.
    auto capture = rig.start("off");
    ASSERT_TRUE(capture);
    EXPECT_FALSE(*capture);
    EXPECT_TRUE(rig.objc.log.empty());
}

TEST(MacAudioTap, FormatRules) {
    struct Case {
        const char* name;
        std::uint32_t id, flags, channels, bits;
        bool accepted;
        std::uint32_t reported_channels;
    };
    const Case cases[] = {
        {"float stereo", audio_format_linear_pcm, audio_format_flag_is_float, 2, 32, true, 2},
        {"no channels counts as one", audio_format_linear_pcm, audio_format_flag_is_float, 0, 32, true, 1},
        {"bit depth is not looked at", audio_format_linear_pcm, audio_format_flag_is_float, 2, 64, true, 2},
        {"planar float", audio_format_linear_pcm, audio_format_flag_is_float | audio_format_flag_is_non_interleaved,
         2, 32, true, 2},
        {"integer pcm", audio_format_linear_pcm, 1u << 2, 2, 16, false, 0},
        {"not pcm", four_char_code("aac "), audio_format_flag_is_float, 2, 32, false, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The fields follow the stream description order: sample rate, format ID, flags, bytes per
        // packet, frames per packet, bytes per frame, channels per frame, bits per channel,
        // reserved. Only the ID, flags, channels and bits vary here.
        rig.audio.format = {44100, c.id, c.flags, 0, 1, 0, c.channels, c.bits, 0};
        auto capture = rig.start("both");
        // A rejected format fails the start, and the tap that was already made is destroyed, so
        // nothing is left.
        if (!c.accepted) {
            ASSERT_FALSE(capture) << c.name;
            EXPECT_EQ(capture.error(), "tap delivered an unexpected (non-Float32-PCM) format");
            rig.expect_nothing_left();
            continue;
        }
        ASSERT_TRUE(capture && *capture) << c.name;
        EXPECT_EQ((*capture)->sample_rate(), 44100.0);
        // A channel count of zero is reported as one. Any other count is passed through.
        EXPECT_EQ((*capture)->channels(), c.reported_channels) << c.name;
    }
}

// One row of the failure table. arrange makes the recording fail one call or return bad data, and
// the expected log is the first good_lines of a good start followed by tail.
struct FailureCase {
    const char* name;
    void (*arrange)(Rig&);
    const char* error;
    std::size_t good_lines;  // how much of a good start's log runs before the failing call
    Log tail;               // from the failing call to the end
};

class MacAudioTapFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MacAudioTapFailure, ReportsTheTextAndUndoesWhatWasMade) {
    const FailureCase& c = GetParam();
    Rig rig;
    c.arrange(rig);
    // "tablet" is used so that the good prefix matches started_log(1).
    auto capture = rig.start("tablet");
    ASSERT_FALSE(capture);
    EXPECT_EQ(capture.error(), c.error);
    const Log good = started_log(1);
    // For tap_refused, for example, good_lines 10 keeps everything up to "uuid-string UTF8String".
    // The tail then adds the failed create, the description release and the pool release.
    Log expected(good.begin(), good.begin() + c.good_lines);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(rig.objc.log, expected);
    rig.expect_nothing_left();
}

// The last two lines of a good start. Every failure after the description exists ends with them
// too.
const Log description_gone{"CATapDescription#1 release", "NSAutoreleasePool#1 release"};

// Appends the description and pool releases to the given lines.
Log with_end(Log lines) {
    lines.insert(lines.end(), description_gone.begin(), description_gone.end());
    return lines;
}

// What each failure undoes depends on how far the start got. Before the tap exists, only the
// description and pool are released. After the tap, it is destroyed. After the aggregate, that
// device is destroyed too. After the IO proc, it is destroyed as well. statuses is keyed by call
// name, and property reads add the selector; "uid " keeps its trailing space. In no_description
// the init returned nil, so there is no description to release. aggregate_refused rebuilds the
// line by cutting the final "0" and appending "-66".
INSTANTIATE_TEST_SUITE_P(
    Rows, MacAudioTapFailure,
    ::testing::Values(
        FailureCase{"no_tap_class", [](Rig& r) { r.objc.missing_classes = {"CATapDescription"}; },
                    "CATapDescription unavailable (needs macOS 14.2+)", 2, {"NSAutoreleasePool#1 release"}},
        FailureCase{"no_description",
                    [](Rig& r) { r.objc.nil_inits = {"initStereoGlobalTapButExcludeProcesses:"}; },
                    "could not create CATapDescription", 4,
                    {"CATapDescription#1 initStereoGlobalTapButExcludeProcesses: []", "NSAutoreleasePool#1 release"}},
        FailureCase{"no_uuid", [](Rig& r) { r.objc.uuid_text = ""; }, "the tap description has no UUID", 10,
                    with_end({})},
        FailureCase{"tap_refused", [](Rig& r) { r.audio.statuses["create_process_tap"] = -5; },
                    "AudioHardwareCreateProcessTap failed: -5", 10,
                    with_end({"create process tap CATapDescription#1 -> -5"})},
        FailureCase{"format_unreadable", [](Rig& r) { r.audio.statuses["get_property_data tfmt"] = 2003332927; },
                    "could not read tap format: 2003332927", 11,
                    with_end({"get property 11 tfmt glob 0 size 40 -> 2003332927", "destroy process tap 11"})},
        FailureCase{"format_not_float", [](Rig& r) { r.audio.format.mFormatFlags = 0; },
                    "tap delivered an unexpected (non-Float32-PCM) format", 11,
                    with_end({"get property 11 tfmt glob 0 size 40 -> 0", "destroy process tap 11"})},
        FailureCase{"output_device_unreadable",
                    [](Rig& r) { r.audio.statuses["get_property_data dOut"] = 2003332927; },
                    "could not find the default output device: 2003332927", 12,
                    with_end({"get property 1 dOut glob 0 size 4 -> 2003332927", "destroy process tap 11"})},
        FailureCase{"no_output_device", [](Rig& r) { r.audio.output_id = 0; },
                    "there is no default output device", 12,
                    with_end({"get property 1 dOut glob 0 size 4 -> 0", "destroy process tap 11"})},
        FailureCase{"output_uid_unreadable",
                    [](Rig& r) { r.audio.statuses["get_property_data uid "] = 560947818; },
                    "could not read the output device's UID: 560947818", 13,
                    with_end({"get property 33 uid  glob 0 size 8 -> 560947818", "destroy process tap 11"})},
        FailureCase{"aggregate_refused", [](Rig& r) { r.audio.statuses["create_aggregate_device"] = -66; },
                    "AudioHardwareCreateAggregateDevice failed: -66", 14,
                    with_end({aggregate_line.substr(0, aggregate_line.size() - 1) + "-66",
                              "destroy process tap 11"})},
        FailureCase{"callback_refused", [](Rig& r) { r.audio.statuses["create_io_proc_id"] = 560227702; },
                    "AudioDeviceCreateIOProcID failed: 560227702", 15,
                    with_end({"create io proc 22 with context -> 560227702", "destroy aggregate device 22",
                              "destroy process tap 11"})},
        FailureCase{"start_refused", [](Rig& r) { r.audio.statuses["device_start"] = 1852797029; },
                    "AudioDeviceStart failed: 1852797029", 16,
                    with_end({"start 22 with its io proc -> 1852797029", "destroy io proc 22 with its io proc",
                              "destroy aggregate device 22", "destroy process tap 11"})}),
    [](const auto& info) { return std::string(info.param.name); });

// Two taps (two sessions one after another, or an aggregate the system kept)
// never ask for the same aggregate UID.
TEST(MacAudioTap, EachTapsAggregateHasAUidOfItsOwn) {
    // Each start's aggregate creation line goes into the set. Two distinct lines leave the set
    // with size 2.
    std::set<std::string> uids;
    for (const char* uuid : {"6F1C3E2A-0000-4000-8000-00000000CAFE", "0D15EA5E-0000-4000-8000-00000000BEEF"}) {
        Rig rig;
        rig.objc.uuid_text = uuid;
        auto capture = rig.start("both");
        ASSERT_TRUE(capture && *capture);
        // Finds the first logged call that creates the aggregate device.
        const auto line = std::find_if(rig.objc.log.begin(), rig.objc.log.end(),
                                       [](const std::string& l) { return l.starts_with("create aggregate device"); });
        ASSERT_NE(line, rig.objc.log.end());
        // The aggregate's UID must be the fixed prefix followed by this start's tap UUID.
        EXPECT_NE(line->find("\"uid\": \"com.vantrel.audiotap." + std::string(uuid) + "\""), std::string::npos) << *line;
        uids.insert(*line);
    }
    EXPECT_EQ(uids.size(), 2u);
}

// A message the receiver does not implement raises on a Mac. The start that
// sent it unwinds, leaving nothing made, and the command that started it
// answers with the exception's text (the window shows it) instead of the
// app aborting.
TEST(MacAudioTap, AnObjectiveCExceptionFailsTheCommandWithItsTextAndLeavesNothing) {
    struct Case {
        const char* selector;
        const char* shown;
    };
    const Case cases[] = {
        {"setPrivate:", "-[CATapDescription setPrivate:]"},
        {"setMuteBehavior:", "-[CATapDescription setMuteBehavior:]"},
        {"UUID", "-[CATapDescription UUID]"},
        {"UUIDString", "-[NSUUID UUIDString]"},
        {"UTF8String", "-[NSString UTF8String]"},
    };
    for (const auto& c : cases) {
        Rig rig;
        // The listed selector raises the unrecognized-selector exception when it is sent.
        rig.objc.raising = {c.selector};
        // A command handler that runs the start and answers with its error text, or with "{}" on
        // success.
        const platform::CommandHandler connect = [&](std::string_view, std::string_view)
            -> std::expected<std::string, std::string> {
            auto capture = rig.start("tablet");
            if (!capture) return std::unexpected(capture.error());
            return "{}";
        };
        // answer_command turns the exception into a failed answer. The text has the form
        // "<command> failed: <exception name>: <reason>".
        const auto answer = answer_command(connect, "connect_display", "{}");
        ASSERT_FALSE(answer) << c.selector;
        EXPECT_EQ(answer.error(), "connect_display failed: NSInvalidArgumentException: " + std::string(c.shown) +
                                      ": unrecognized selector sent to instance");
        // Even after an exception, the last call is the pool release, so the pool is drained on
        // that path too.
        EXPECT_EQ(rig.objc.log.back(), "NSAutoreleasePool#1 release") << c.selector;
        rig.expect_nothing_left();
    }
}

TEST(MacAudioTap, CallbackCopiesAndInterleavesEachCycleIntoOneChunk) {
    Rig rig;
    // Adding the non-interleaved flag makes the callback treat the cycle as planar.
    rig.audio.format.mFormatFlags |= audio_format_flag_is_non_interleaved;
    auto capture = rig.start("both");
    ASSERT_TRUE(capture && *capture);

    // Planar stereo, buffers of 4096 and 4000 bytes: 1000 whole frames.
    auto left = samples(1024, 0);
    // The left buffer holds 1024 samples (4096 bytes) and the right holds 1000 (4000 bytes). The
    // chunk keeps only the frames both buffers have: 1000 frames × 2 channels × 4 bytes = 8000.
    auto right = samples(1000, 100);
    TwoBufferList planar{2, {{1, 4096, left.data()}, {1, 4000, right.data()}}};
    EXPECT_EQ(rig.cycle(planar.list()), 0);
    auto chunk = rig.next_chunk();
    ASSERT_EQ(chunk.size(), 8000u);
    // The samples alternate left, right within each eight-byte frame. The last frame, 999, sits at
    // 999 × 8 = 7992 for left and 7996 for right, taken from offset 999 × 4 = 3996 in each buffer.
    EXPECT_EQ(std::memcmp(chunk.data(), left.data(), 4), 0);
    EXPECT_EQ(std::memcmp(chunk.data() + 4, right.data(), 4), 0);
    EXPECT_EQ(std::memcmp(chunk.data() + 7992, left.data() + 3996, 4), 0);
    EXPECT_EQ(std::memcmp(chunk.data() + 7996, right.data() + 3996, 4), 0);

    // A second buffer of 0 bytes gives an empty chunk.
    TwoBufferList empty_right{2, {{1, 4096, left.data()}, {1, 0, right.data()}}};
    // With zero bytes in the second buffer, zero frames are common to both, and an empty chunk is
    // still published.
    EXPECT_EQ(rig.cycle(empty_right.list()), 0);
    EXPECT_TRUE(rig.next_chunk().empty());
}

TEST(MacAudioTap, InterleavedCycleIsCopiedWhole) {
    Rig rig;
    auto capture = rig.start("both");
    ASSERT_TRUE(capture && *capture);
    // 1024 four-byte samples make 4096 bytes, which is 512 frames of two channels.
    auto frames = samples(1024, 7);  // 512 stereo frames
    // An interleaved cycle arrives as a single buffer holding both channels.
    TwoBufferList one{1, {{2, 4096, frames.data()}}};
    EXPECT_EQ(rig.cycle(one.list()), 0);
    EXPECT_EQ(rig.next_chunk(), frames);
}

TEST(MacAudioTap, CyclesWithoutSamplesSendNothing) {
    Rig rig;
    rig.audio.format.mFormatFlags |= audio_format_flag_is_non_interleaved;
    auto capture = rig.start("both");
    ASSERT_TRUE(capture && *capture);
    auto bytes = samples(8, 1);
    // Each of these cycles carries no usable samples: no list, zero buffers, a buffer with a null
    // data pointer, or a first buffer of zero bytes.
    const TwoBufferList none{0, {}};
    const TwoBufferList no_data{2, {{1, 32, nullptr}, {1, 32, bytes.data()}}};
    const TwoBufferList empty_left{2, {{1, 0, bytes.data()}, {1, 32, bytes.data()}}};
    EXPECT_EQ(rig.cycle(nullptr), 0);
    // With null client data, the callback still returns 0 and sends nothing.
    EXPECT_EQ(tap_io_proc(22, nullptr, none.list(), nullptr, nullptr, nullptr, nullptr), 0);  // no context
    EXPECT_EQ(rig.cycle(none.list()), 0);
    EXPECT_EQ(rig.cycle(no_data.list()), 0);
    EXPECT_EQ(rig.cycle(empty_left.list()), 0);
    // The first chunk to arrive is the one cycle that has samples.
    const TwoBufferList good{2, {{1, 32, bytes.data()}, {1, 32, bytes.data()}}};
    EXPECT_EQ(rig.cycle(good.list()), 0);
    // Two 32-byte buffers give 8 frames × 2 channels × 4 bytes = 64. Because this is the first
    // chunk received, none of the earlier cycles sent anything.
    EXPECT_EQ(rig.next_chunk().size(), 64u);
}

TEST(MacAudioTap, PlanarOtherThanStereoSendsItsFirstBuffer) {
    Rig rig;
    rig.audio.format.mFormatFlags |= audio_format_flag_is_non_interleaved;
    // Planar with three channels is not interleaved: the first buffer's bytes are sent unchanged
    // and the rest are ignored.
    rig.audio.format.mChannelsPerFrame = 3;
    auto capture = rig.start("both");
    ASSERT_TRUE(capture && *capture);
    auto first = samples(10, 1);
    auto second = samples(10, 50);
    TwoBufferList planar{2, {{1, 40, first.data()}, {1, 40, second.data()}}};
    rig.cycle(planar.list());
    EXPECT_EQ(rig.next_chunk(), first);
}

TEST(MacAudioTap, CyclesWrittenBeforeTheStopStillGoOut) {
    Rig rig;
    auto capture = rig.start("both");
    ASSERT_TRUE(capture && *capture);
    auto frames = samples(16, 3);
    TwoBufferList one{1, {{2, 64, frames.data()}}};
    rig.cycle(one.list());
    // Reset joins the publisher, so a cycle accepted before the stop is already in the channel
    // when try_recv runs.
    capture->reset();  // joins the publisher: no waiting needed below
    auto outcome = rig.rx->try_recv();
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(std::holds_alternative<AudioChunk>(*outcome));
    EXPECT_EQ(*std::get<AudioChunk>(*outcome), frames);
}

TEST(MacAudioTap, FoundationTextIsCheckedUtf8) {
    struct Case {
        const char* given;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad \xFF end", "bad \xEF\xBF\xBD end"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        RecordingObjc objc;
        objc.uuid_text = c.given;
        auto ops = objc.ops();
        // The object the recording runtime returns for UUIDString carries uuid_text, so this
        // exercises the conversion on each given byte string.
        EXPECT_EQ(nsstring_to_string(*ops, ops->send_id(nullptr, "UUIDString")), c.text);
    }
    RecordingObjc objc;
    // A null NSString gives an empty string without any message being sent.
    EXPECT_EQ(nsstring_to_string(*objc.ops(), nullptr), "");
}

TEST(CycleRing, HoldsWhatFitsAndDropsTheRestWithoutWaiting) {
    // Two slots. The cases below show that a cycle of 16 bytes fits and one of 17 does not.
    CycleRing ring(2, 16);
    std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const AudioBufferView split[] = {{bytes, 8}, {bytes + 8, 8}};
    // 16 + 1 = 17 bytes is more than one cycle may hold, so the push is refused and counted as
    // dropped.
    const AudioBufferView too_big[] = {{bytes, 16}, {bytes, 1}};
    const AudioBufferView holes[] = {{nullptr, 99}, {bytes, 0}};
    EXPECT_FALSE(ring.push(too_big));
    EXPECT_TRUE(ring.push(split));
    // The sizes of buffers without data are not counted, so 99 on a null pointer takes no room.
    EXPECT_TRUE(ring.push(holes));  // a buffer without data takes no room
    EXPECT_FALSE(ring.push(split));  // full
    // Both refusals, too_big and the push into a full ring, count as drops. Neither push waits.
    EXPECT_EQ(ring.dropped(), 2u);

    std::vector<std::vector<AudioBufferView>> seen;
    std::vector<std::uint8_t> copied;
    // Records the views each pop hands over and copies their bytes out, skipping any view with no
    // data.
    auto take = [&](std::span<const AudioBufferView> views) {
        seen.emplace_back(views.begin(), views.end());
        for (auto v : views)
            if (v.data) copied.insert(copied.end(), v.data, v.data + v.size);
    };
    // Pops return cycles in the order they were pushed, then false once the ring is empty.
    ASSERT_TRUE(ring.pop(take));
    ASSERT_TRUE(ring.pop(take));
    EXPECT_FALSE(ring.pop(take));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(copied, std::vector<std::uint8_t>(bytes, bytes + 16));
    // A null-data view comes back null with its size set to 0, not 99. An empty view that had data
    // comes back with a non-null pointer and size 0.
    EXPECT_EQ(seen[1][0].data, nullptr);
    EXPECT_EQ(seen[1][0].size, 0u);
    EXPECT_NE(seen[1][1].data, nullptr);
    EXPECT_EQ(seen[1][1].size, 0u);

    // Freed slots are used again, in order.
    EXPECT_TRUE(ring.push(split));
    ASSERT_TRUE(ring.pop(take));
    EXPECT_EQ(std::vector<std::uint8_t>(copied.end() - 16, copied.end()), std::vector<std::uint8_t>(bytes, bytes + 16));
}

}  // namespace
}  // namespace vantrel::platform::macos
