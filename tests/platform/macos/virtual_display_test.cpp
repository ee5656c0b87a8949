// The virtual display's messages, in order, with their arguments and
// releases, and what each failure leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/macos/mac_virtual_display.hpp"
#include "recording_graphics.hpp"
#include "recording_objc.hpp"
#include "recording_screen_capture.hpp"

namespace vantrel::platform::macos {
namespace {

using testing::RecordingGraphics;
using testing::RecordingObjc;
using Log = std::vector<std::string>;

// Each expected conversation begins and ends with one autorelease pool. The recorder numbers
// objects per class from 1, so the pool is always "#1".
const Log pool_start{"NSAutoreleasePool alloc", "NSAutoreleasePool#1 init"};
const Log pool_end{"NSAutoreleasePool#1 release"};

// Concatenates the parts in the order given. The tests use it to build whole expected logs from
// the shared pieces.
Log joined(std::initializer_list<Log> parts) {
    Log all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Steps 2 to 4 up to the display's init, for a 2560 x 2560 request.
const Log descriptor_2560{
    "CGVirtualDisplayDescriptor alloc",
    "CGVirtualDisplayDescriptor#1 init",
    "NSString stringWithUTF8String: \"Vantrel\"",
    "CGVirtualDisplayDescriptor#1 setName: \"Vantrel\"",
    "CGVirtualDisplayDescriptor#1 setQueue: main-queue",
    "CGVirtualDisplayDescriptor#1 setMaxPixelsWide: 2560",
    "CGVirtualDisplayDescriptor#1 setMaxPixelsHigh: 2560",
    "CGVirtualDisplayDescriptor#1 setSizeInMillimeters: 591.1272727x591.1272727",
    "CGVirtualDisplayDescriptor#1 setSerialNum: 1",
    "CGVirtualDisplayDescriptor#1 setProductID: 1",
    "CGVirtualDisplayDescriptor#1 setVendorID: 61680",
    "CGVirtualDisplayDescriptor#1 setRedPrimary: 0.6797,0.3203",
    "CGVirtualDisplayDescriptor#1 setGreenPrimary: 0.2148,0.7109",
    "CGVirtualDisplayDescriptor#1 setBluePrimary: 0.1406,0.0703",
    "CGVirtualDisplayDescriptor#1 setWhitePoint: 0.3128,0.3292",
    "CGVirtualDisplay alloc",
    "CGVirtualDisplay#1 initWithDescriptor: CGVirtualDisplayDescriptor#1",
    "CGVirtualDisplayDescriptor#1 release",
};
// These are the steps after the display's init. Settings get HiDPI off and a single 60 Hz mode of
// the full pixel size. The mode is released right after it is put into the settings, and only then
// are the settings applied.
const Log settings_2560{
    "CGVirtualDisplaySettings alloc",
    "CGVirtualDisplaySettings#1 init",
    "CGVirtualDisplaySettings#1 setHiDPI: 0",
    "CGVirtualDisplayMode alloc",
    "CGVirtualDisplayMode#1 initWithWidth:height:refreshRate: 2560 2560 60",
    "NSArray arrayWithObject: CGVirtualDisplayMode#1",
    "CGVirtualDisplaySettings#1 setModes: [CGVirtualDisplayMode#1]",
    "CGVirtualDisplayMode#1 release",
    "CGVirtualDisplay#1 applySettings: CGVirtualDisplaySettings#1",
};

// Covers the whole happy path. Descriptor and mode must be released during creation, so only the
// display and its settings stay alive until destroy.
TEST(MacVirtualDisplay, SendsEveryMessageInOrderAndKeepsOnlyDisplayAndSettings) {
    RecordingObjc objc;
    // This is the value the recorded displayID message returns. The test checks that it comes back
    // unchanged as display_id.
    objc.display_id_answer = 7;
    auto made = create_virtual_display(*objc.ops(), 2560, 2560);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(objc.log, joined({pool_start, descriptor_2560, settings_2560, {"CGVirtualDisplay#1 displayID"},
                                pool_end}));
    EXPECT_EQ(made->display_id, 7u);
    EXPECT_EQ(testing::ObjectTable::name(made->handle), "CGVirtualDisplay#1");
    EXPECT_EQ(testing::ObjectTable::name(made->settings), "CGVirtualDisplaySettings#1");
    // The descriptor and mode are gone by now. A leak of either, or an early release of the kept
    // pair, would change this list.
    EXPECT_EQ(objc.live(), (Log{"CGVirtualDisplay#1", "CGVirtualDisplaySettings#1"}));

    // 110 pixels per inch, computed in double precision from the integers.
    ASSERT_EQ(objc.sizes.size(), 1u);
    // This is exact equality, so the width must be computed as this same double product. The
    // height is compared to the 25.4 / 110 form only within 1e-9, because the two forms can differ
    // in the last bits. Worked: 2560 * 25.4 / 110 ≈ 591.127 mm, as in the logged
    // setSizeInMillimeters.
    EXPECT_EQ(objc.sizes[0].width, 2560.0 * 0.2309090909090909);
    EXPECT_NEAR(objc.sizes[0].height, 2560 * 25.4 / 110, 1e-9);

    // Clearing the log leaves only destroy's messages to compare. Destroy releases the settings
    // before the display.
    objc.log.clear();
    destroy_virtual_display(*objc.ops(), *made);
    EXPECT_EQ(objc.log, (Log{"CGVirtualDisplaySettings#1 release", "CGVirtualDisplay#1 release"}));
    EXPECT_TRUE(objc.live().empty());
    // gtest evaluates the streamed message only on failure, so front() is reached only when faults
    // is not empty.
    EXPECT_TRUE(objc.objects.faults.empty()) << objc.objects.faults.front();
}

// Unequal sides would catch swapped width and height in any of the three places they are passed.
// Worked: 640 → about 147.8 mm and 2000 → about 461.8 mm.
TEST(MacVirtualDisplay, SizesOtherThanSquareReachEveryArgument) {
    RecordingObjc objc;
    ASSERT_TRUE(create_virtual_display(*objc.ops(), 640, 2000));
    auto has = [&](const std::string& line) { return std::ranges::find(objc.log, line) != objc.log.end(); };
    EXPECT_TRUE(has("CGVirtualDisplayDescriptor#1 setMaxPixelsWide: 640"));
    EXPECT_TRUE(has("CGVirtualDisplayDescriptor#1 setMaxPixelsHigh: 2000"));
    EXPECT_TRUE(has("CGVirtualDisplayMode#1 initWithWidth:height:refreshRate: 640 2000 60"));
    EXPECT_EQ(objc.sizes.at(0), (CgSize{640 * 0.2309090909090909, 2000 * 0.2309090909090909}));
}

// One failure row. name becomes the test's suffix, arrange sets up the recorder before creation,
// error must match exactly, and log is the full expected message list.
struct FailureCase {
    const char* name;
    void (*arrange)(RecordingObjc&);
    const char* error;
    Log log;  // the whole conversation
};

class MacVirtualDisplayFailure : public ::testing::TestWithParam<FailureCase> {};

// Every row must fail with its exact text and leave no object alive. Any early exit in creation
// therefore has to release what it already made.
TEST_P(MacVirtualDisplayFailure, ReportsTheReasonAndLeavesNothingBehind) {
    const FailureCase& c = GetParam();
    RecordingObjc objc;
    c.arrange(objc);
    auto made = create_virtual_display(*objc.ops(), 2560, 2560);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
    EXPECT_EQ(objc.log, c.log);
    // As with faults, front() runs only when live() is not empty, so an empty list is never
    // dereferenced.
    EXPECT_TRUE(objc.live().empty()) << objc.live().front();
    EXPECT_TRUE(objc.objects.faults.empty()) << objc.objects.faults.front();
}

// Each of the four missing-class rows logs nothing between pool start and end. All class lookups
// must therefore happen before any alloc.
const char* const unavailable = "virtual display API unavailable on this macOS version";

// A nil display init still releases the descriptor, and no settings steps follow. When
// applySettings answers no, settings and display are both released before the pool ends.
INSTANTIATE_TEST_SUITE_P(
    Rows, MacVirtualDisplayFailure,
    ::testing::Values(
        FailureCase{"no_descriptor_class", [](RecordingObjc& o) { o.missing_classes = {"CGVirtualDisplayDescriptor"}; },
                    unavailable, joined({pool_start, pool_end})},
        FailureCase{"no_display_class", [](RecordingObjc& o) { o.missing_classes = {"CGVirtualDisplay"}; },
                    unavailable, joined({pool_start, pool_end})},
        FailureCase{"no_settings_class", [](RecordingObjc& o) { o.missing_classes = {"CGVirtualDisplaySettings"}; },
                    unavailable, joined({pool_start, pool_end})},
        FailureCase{"no_mode_class", [](RecordingObjc& o) { o.missing_classes = {"CGVirtualDisplayMode"}; },
                    unavailable, joined({pool_start, pool_end})},
        FailureCase{"display_init_nil", [](RecordingObjc& o) { o.nil_inits = {"initWithDescriptor:"}; },
                    "could not create virtual display", joined({pool_start, descriptor_2560, pool_end})},
        FailureCase{"apply_settings_no", [](RecordingObjc& o) { o.apply_settings_answer = false; },
                    "could not create virtual display (applySettings failed)",
                    joined({pool_start, descriptor_2560, settings_2560,
                            {"CGVirtualDisplaySettings#1 release", "CGVirtualDisplay#1 release"}, pool_end})}),
    [](const auto& info) { return std::string(info.param.name); });

// Bounds and image are keyed by 42, the id this monitor reports. The origin 1440,0 places the
// display to the right of another one.
TEST(MacVirtualMonitors, MonitorLivesAsLongAsItsHandleAndItsInputDiesWithIt) {
    RecordingObjc objc;
    RecordingGraphics graphics;
    graphics.bounds[42] = {{1440, 0}, {1920, 1080}};
    graphics.images[42] = {1920, 1080, 1920 * 4, std::vector<std::uint8_t>(1920 * 4 * 1080)};
    MacVirtualMonitors monitors(objc.ops(), graphics.ops());

    auto monitor = monitors.create(1920, 1080);
    ASSERT_TRUE(monitor) << monitor.error();
    EXPECT_EQ((*monitor)->display_id(), 42u);
    EXPECT_EQ((*monitor)->size(), (PixelSize{1920, 1080}));
    EXPECT_EQ((*monitor)->scale(), 1.0);
    auto input = (*monitor)->input();
    auto capturer = (*monitor)->open_capturer();
    EXPECT_TRUE(capturer->capture());
    // The local point 1,2 is posted at 1441,2, which is the monitor's origin 1440,0 added to it.
    input->post_mouse(MouseAction::move, {1, 2});
    EXPECT_NE(std::ranges::find(graphics.log, "mouse source#1 type 5 at 1441,2 button 0 -> event#1"),
              graphics.log.end());

    objc.log.clear();
    graphics.log.clear();
    // Destroying the monitor releases its settings and display. The input and capturer taken from
    // it stay alive past this point.
    monitor->reset();
    EXPECT_EQ(objc.log, (Log{"CGVirtualDisplaySettings#1 release", "CGVirtualDisplay#1 release"}));
    EXPECT_TRUE(objc.live().empty());

    // Whatever display takes the id next, or the main display, gets nothing.
    input->post_mouse(MouseAction::left_down, {1, 2});
    input->post_text(u"x");
    EXPECT_FALSE(capturer->capture());
    EXPECT_FALSE(capturer->pointer());
    // Only the pixels of the last capture are let go.
    EXPECT_EQ(graphics.log, (Log{"release data#1"}));
    capturer.reset();
    // Dropping the capturer after the monitor leaves nothing alive in the graphics recorder.
    EXPECT_TRUE(graphics.live().empty());
}

// "Retina, scaled": the tablet's pixels on a Retina display of half as many
// points, whose input and pointer are in those points.
TEST(MacVirtualMonitors, AScaledMonitorIsARetinaDisplayOfHalfThePoints) {
    // The display's bounds are given in points. The system pointer is set 100.5,200 points inside
    // the display.
    RecordingObjc objc;
    RecordingGraphics graphics;
    objc.display_id_answer = 42;
    graphics.bounds[42] = {{1440, 0}, {1024, 768}};  // points
    graphics.pointer_location = CgPoint{1440 + 100.5, 200};
    MacVirtualMonitors monitors(objc.ops(), graphics.ops());

    // A scale of 2 keeps the descriptor at 2048x1536 pixels, turns HiDPI on and makes the mode
    // 1024x768. Each side is divided by the scale.
    auto monitor = monitors.create_scaled(2048, 1536, 2);
    ASSERT_TRUE(monitor) << monitor.error();
    auto has = [&](const std::string& line) { return std::ranges::find(objc.log, line) != objc.log.end(); };
    EXPECT_TRUE(has("CGVirtualDisplayDescriptor#1 setMaxPixelsWide: 2048"));
    EXPECT_TRUE(has("CGVirtualDisplayDescriptor#1 setMaxPixelsHigh: 1536"));
    EXPECT_TRUE(has("CGVirtualDisplaySettings#1 setHiDPI: 1"));
    EXPECT_TRUE(has("CGVirtualDisplayMode#1 initWithWidth:height:refreshRate: 1024 768 60"));
    // The physical size comes from pixels, not points. The screen therefore reports the same
    // millimetres as an unscaled one of the same pixels.
    EXPECT_EQ(objc.sizes.at(0), (CgSize{2048 * 0.2309090909090909, 1536 * 0.2309090909090909}))
        << "the same screen, as large as without Retina";
    EXPECT_EQ((*monitor)->size(), (PixelSize{2048, 1536}));
    EXPECT_EQ((*monitor)->scale(), 2.0);
    EXPECT_EQ((*monitor)->drawn_scale(), 2.0);
    (*monitor)->input()->post_mouse(MouseAction::move, {1023.5, 767});
    EXPECT_NE(std::ranges::find(graphics.log, "mouse source#1 type 5 at 2463.5,767 button 0 -> event#1"),
              graphics.log.end());
    // The pointer is reported in points relative to the display. Worked: 1540.5 - 1440 = 100.5.
    EXPECT_EQ((*monitor)->open_capturer()->pointer(), (Point{100.5, 200}));

    // Odd pixels make no whole points: such a display is made as without the setting.
    objc.log.clear();
    // 2047 / 2 leaves a remainder, so HiDPI stays off and drawn_scale falls back to 1. "#2" is the
    // second settings object made by the recorder.
    auto odd = monitors.create_scaled(2047, 1536, 2);
    ASSERT_TRUE(odd);
    EXPECT_TRUE(has("CGVirtualDisplaySettings#2 setHiDPI: 0"));
    EXPECT_EQ((*odd)->drawn_scale(), 1.0);
}

TEST(MacVirtualMonitors, ItsCapturerStreamsItsDisplayAtItsSizeUntilTheCapturerGoes) {
    RecordingObjc objc;
    RecordingGraphics graphics;
    testing::RecordingScreenCapture screen_capture;
    objc.display_id_answer = 42;
    // The screen-capture listing holds display id 42, the id this monitor is created with.
    screen_capture.listings = {{1, 42}};
    MacVirtualMonitors monitors(objc.ops(), graphics.ops(), screen_capture.ops());
    auto monitor = monitors.create(1920, 1080);
    ASSERT_TRUE(monitor) << monitor.error();
    auto capturer = (*monitor)->open_capturer();
    ::testing::internal::CaptureStderr();
    // The first damage call returns an empty list and names its capture path on stderr. The stream
    // is started with the monitor's size, as log entry 2 shows.
    EXPECT_EQ(capturer->damage(), std::vector<PixelRect>{});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "capture: ScreenCaptureKit\n");
    EXPECT_EQ(screen_capture.log[2], "start display#2 1920x1080 5000ms -> stream#1");

    // The monitor goes first: its capturer captures nothing, its stream stops with it.
    monitor->reset();
    EXPECT_FALSE(capturer->capture());
    EXPECT_EQ(capturer->damage(), std::nullopt);
    EXPECT_EQ(screen_capture.log.back(), "release display#2");
    capturer.reset();
    // The stream stops only when the capturer itself is destroyed.
    EXPECT_EQ(screen_capture.log.back(), "stop stream#1 5000ms");
    EXPECT_TRUE(screen_capture.live().empty());
}

// Tablets with a screen each: the system tells displays apart by their
// serial number, so displays that exist at once never share one, and the
// first display is always serial 1 (the one whose place the system remembers).
TEST(MacVirtualMonitors, DisplaysThatExistAtOnceHaveSerialsOfTheirOwn) {
    RecordingObjc objc;
    RecordingGraphics graphics;
    MacVirtualMonitors monitors(objc.ops(), graphics.ops());
    // Collects the value after the last space of every setSerialNum line, then clears the log.
    // Each call therefore sees only the creations since the previous call.
    auto serials = [&] {
        std::vector<std::string> seen;
        for (const auto& line : objc.log)
            if (line.find("setSerialNum:") != std::string::npos) seen.push_back(line.substr(line.rfind(' ') + 1));
        objc.log.clear();
        return seen;
    };
    auto first = monitors.create(1280, 800);
    auto second = monitors.create(1024, 768);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(serials(), (std::vector<std::string>{"1", "2"}));
    first->reset();
    auto third = monitors.create(800, 600);
    ASSERT_TRUE(third);
    // After the first monitor is destroyed, serial 1 is free again, and the lowest free serial is
    // chosen.
    EXPECT_EQ(serials(), (std::vector<std::string>{"1"})) << "a free serial is taken again";
    objc.missing_classes.insert("CGVirtualDisplay");
    // A missing class fails before any message is sent, so no serial is logged here.
    EXPECT_FALSE(monitors.create(800, 600));
    objc.missing_classes.clear();
    auto fourth = monitors.create(800, 600);
    ASSERT_TRUE(fourth);
    // Serials 1 and 2 are held by the third and second monitors. A serial taken by the failed
    // creation would have pushed this one to 4.
    EXPECT_EQ(serials(), (std::vector<std::string>{"3"})) << "a failed display keeps no serial";
}

// The error text from create_virtual_display reaches the caller unchanged, and the failed display
// leaves no objects behind.
TEST(MacVirtualMonitors, FailureReachesTheCallerAsItsText) {
    RecordingObjc objc;
    RecordingGraphics graphics;
    objc.apply_settings_answer = false;
    MacVirtualMonitors monitors(objc.ops(), graphics.ops());
    auto monitor = monitors.create(800, 600);
    ASSERT_FALSE(monitor);
    EXPECT_EQ(monitor.error(), "could not create virtual display (applySettings failed)");
    EXPECT_TRUE(objc.live().empty());
}

}  // namespace
}  // namespace vantrel::platform::macos
