// Every Objective-C message the macOS backend sends, checked against the
// selectors each receiving class declares. On a Mac a selector the class does
// not implement raises an exception: the command that sent it fails. The
// recording fakes answer anything, so only this table stands between a
// misspelt selector and that failure on a Mac. The table is written from
// Apple's SDK headers and documentation, not from the backend's code.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "platform/macos/mac_system_audio.hpp"
#include "platform/macos/mac_virtual_display.hpp"
#include "recording_audio.hpp"
#include "recording_objc.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::Message;
using testing::RecordingAudio;
using testing::RecordingObjc;

struct ClassApi {
    std::string superclass;  // empty for a root class
    std::set<std::string> class_side;     // + methods
    std::set<std::string> instance_side;  // - methods, property getters and setters
};

// A property's setter is "set" + its name capitalised + ":" unless it is
// declared with setter=, and its getter is its name unless declared with
// getter=; then no method carries the property's own name.
const std::map<std::string, ClassApi> declared{
    // https://developer.apple.com/documentation/objectivec/nsobject-swift.class/alloc
    // https://developer.apple.com/documentation/objectivec/nsobject-swift.class/init()
    // https://developer.apple.com/documentation/objectivec/nsobject-c.protocol/release
    {"NSObject", {"", {"alloc"}, {"init", "release"}}},
    // https://developer.apple.com/documentation/foundation/nsautoreleasepool
    {"NSAutoreleasePool", {"NSObject", {}, {"drain"}}},
    // https://developer.apple.com/documentation/foundation/nsstring/stringwithutf8string:
    // https://developer.apple.com/documentation/foundation/nsstring/utf8string
    {"NSString", {"NSObject", {"stringWithUTF8String:"}, {"UTF8String"}}},
    // https://developer.apple.com/documentation/foundation/nsarray/array
    // https://developer.apple.com/documentation/foundation/nsarray/init(object:) (arrayWithObject:)
    {"NSArray", {"NSObject", {"array", "arrayWithObject:"}, {}}},
    // https://developer.apple.com/documentation/foundation/nsuuid/uuid (+UUID)
    // https://developer.apple.com/documentation/foundation/nsuuid/uuidstring
    {"NSUUID", {"NSObject", {"UUID"}, {"UUIDString"}}},
    // CoreAudio/CATapDescription.h of the MacOSX14.2 SDK: among others
    //   @property (atomic, readwrite, getter=isPrivate, setter=setPrivate:) BOOL privateTap;
    //   @property (atomic, readwrite, getter=isMuted) CATapMuteBehavior muteBehavior;
    {"CATapDescription",
     {"NSObject",
      {},
      {"init", "initStereoMixdownOfProcesses:", "initStereoGlobalTapButExcludeProcesses:",
       "initMonoMixdownOfProcesses:", "initMonoGlobalTapButExcludeProcesses:", "name", "setName:", "UUID",
       "setUUID:", "processes", "setProcesses:", "isMono", "setMono:", "isExclusive", "setExclusive:", "isMixdown",
       "setMixdown:", "isPrivate", "setPrivate:", "isMuted", "setMuteBehavior:", "deviceUID", "setDeviceUID:"}}},
    // Private classes that Apple does not document: these are the messages
    // they are known to answer, and the only ones the display code may send.
    // A new one has to be tried on a Mac before it goes into this list.
    {"CGVirtualDisplayDescriptor",
     {"NSObject",
      {},
      {"setName:", "setQueue:", "setMaxPixelsWide:", "setMaxPixelsHigh:", "setSizeInMillimeters:", "setSerialNum:",
       "setProductID:", "setVendorID:", "setRedPrimary:", "setGreenPrimary:", "setBluePrimary:", "setWhitePoint:"}}},
    {"CGVirtualDisplay", {"NSObject", {}, {"initWithDescriptor:", "applySettings:", "displayID"}}},
    {"CGVirtualDisplaySettings", {"NSObject", {}, {"setHiDPI:", "setModes:"}}},
    {"CGVirtualDisplayMode", {"NSObject", {}, {"initWithWidth:height:refreshRate:"}}},
};

// As the runtime writes it in its exception: -[Class selector] or +[Class selector].
std::string shown(const Message& m) {
    return std::string(m.to_class ? "+[" : "-[") + (m.receiver_class.empty() ? "?" : m.receiver_class) + " " +
           m.selector + "]";
}

// Empty when the receiving class or one of its superclasses declares the
// selector on that side; otherwise why not.
std::string refusal(const Message& m) {
    if (m.receiver_class.empty()) return shown(m) + ": sent to an object of no class the fake knows";
    if (!declared.contains(m.receiver_class)) return shown(m) + ": class " + m.receiver_class + " is not in the table";
    for (std::string cls = m.receiver_class; !cls.empty(); cls = declared.at(cls).superclass) {
        const ClassApi& api = declared.at(cls);
        if ((m.to_class ? api.class_side : api.instance_side).contains(m.selector)) return {};
    }
    return shown(m) + ": " + m.receiver_class + " declares no " + (m.to_class ? "class" : "instance") +
           " method " + m.selector;
}

TEST(SelectorTable, RefusesWhatTheClassDoesNotDeclare) {
    struct Case {
        Message message;
        bool accepted;
    };
    const Case cases[] = {
        {{"CATapDescription", false, "setPrivate:"}, true},      // property privateTap, setter=setPrivate:
        {{"CATapDescription", false, "setPrivateTap:"}, false},  // what a setter of that name would be called
        {{"CATapDescription", false, "setIsPrivate:"}, false},
        {{"CATapDescription", false, "privateTap"}, false},  // the property's name, but not its getter
        {{"CATapDescription", false, "isMuted"}, true},      // muteBehavior's getter
        {{"CATapDescription", false, "muteBehavior"}, false},
        {{"CGVirtualDisplay", false, "release"}, true},  // from NSObject
        {{"CGVirtualDisplay", true, "alloc"}, true},
        {{"CGVirtualDisplay", false, "alloc"}, false},  // alloc goes to the class
        {{"NSUUID", true, "UUID"}, true},
        {{"NSUUID", false, "UUID"}, false},  // +UUID makes one; an instance has no -UUID
        {{"NSString", false, "UTF8String"}, true},
        {{"NSWindow", false, "release"}, false},
        {{"", false, "release"}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(refusal(c.message).empty(), c.accepted) << shown(c.message);
}

struct Scenario {
    const char* name;
    std::function<void(RecordingObjc&)> run;
};
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// A monitor's Objective-C life is these two calls: creating the monitor
// makes the display, releasing it destroys the display.
void run_display(RecordingObjc& objc, bool apply_settings) {
    objc.apply_settings_answer = apply_settings;
    auto ops = objc.ops();
    auto display = create_virtual_display(*ops, 1920, 1080);
    ASSERT_EQ(bool(display), apply_settings);
    if (display) destroy_virtual_display(*ops, *display);
}

void run_audio(RecordingObjc& objc, bool mute_host) {
    RecordingAudio audio{objc.log};
    MacSystemAudio system(objc.ops(), audio.ops());
    auto stream = system.start(mute_host, [](const AudioFormat&, std::span<const AudioBufferView>) {});
    ASSERT_TRUE(stream) << stream.error();
    stream->reset();
}

void run_audio_refused(RecordingObjc& objc) {
    RecordingAudio audio{objc.log};
    audio.statuses["create_process_tap"] = -1;
    MacSystemAudio system(objc.ops(), audio.ops());
    ASSERT_FALSE(system.start(true, [](const AudioFormat&, std::span<const AudioBufferView>) {}));
}

class SelectorsSent : public ::testing::TestWithParam<Scenario> {};

TEST_P(SelectorsSent, AreAllDeclaredByTheirReceivingClass) {
    RecordingObjc objc;
    GetParam().run(objc);
    ASSERT_FALSE(objc.messages.empty());
    for (const Message& m : objc.messages) {
        const std::string why = refusal(m);
        EXPECT_TRUE(why.empty()) << why;
    }
    EXPECT_TRUE(objc.objects.faults.empty()) << objc.objects.faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Backend, SelectorsSent,
    ::testing::Values(
        Scenario{"display_made_and_released", [](RecordingObjc& o) { run_display(o, true); }},
        Scenario{"display_settings_refused", [](RecordingObjc& o) { run_display(o, false); }},
        Scenario{"display_not_made",
                 [](RecordingObjc& o) {
                     o.nil_inits = {"initWithDescriptor:"};
                     ASSERT_FALSE(create_virtual_display(*o.ops(), 800, 600));
                 }},
        Scenario{"audio_host_muted", [](RecordingObjc& o) { run_audio(o, true); }},
        Scenario{"audio_host_audible", [](RecordingObjc& o) { run_audio(o, false); }},
        Scenario{"audio_tap_refused", run_audio_refused},
        Scenario{"foundation_text",
                 [](RecordingObjc& o) {
                     o.uuid_text = "caf\xC3\xA9";
                     EXPECT_EQ(nsstring_to_string(*o.ops(), o.instance_of("NSString")), "caf\xC3\xA9");
                 }},
        Scenario{"autorelease_pool",
                 [](RecordingObjc& o) {
                     auto ops = o.ops();
                     AutoreleasePool pool(*ops);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::platform::macos
