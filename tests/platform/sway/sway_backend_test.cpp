// The wlroots backend against a real headless sway (fixture "sway"): the
// output sway shows, the pictures a Wayland window draws on it, input
// reaching that window, the pointer the tablet set, and what is left of the
// output after release.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "../mutter/mutter_test_support.hpp"
#include "platform/linux/desktop_choice.hpp"
#include "platform/linux/sway/sway_backend.hpp"
#include "platform/linux/sway/sway_output.hpp"
#include "sway_test_support.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using mutter_test::eventually;
using mutter_test::TestClient;
using sway_test::reachable_outputs;
using sway_test::sway_outputs;

// Fixture for the tests that use the shared headless sway: each test gets its own backend member,
// and the static helpers read sway's state straight over its IPC socket so that tests can check
// the backend's work independently of it.
class SwayBackendTest : public ::testing::Test {
protected:
    // Runs once, before any test of the suite builds its fixture, so whatever join_fixture_session
    // sets up is in place before the backend member below is initialised.
    static void SetUpTestSuite() { sway_test::join_fixture_session(); }
    // Built anew for every test and destroyed with the fixture, after TearDown, so no monitor or
    // session state is carried from one test into the next.
    platform::SwayBackend backend = platform::make_sway_backend();

    // Sends get_workspaces with an empty payload and parses the reply. A failure at either step
    // throws std::runtime_error with the reason, which ends the test as failed rather than letting
    // it go on with an empty list.
    static std::vector<platform::sway::WorkspaceInfo> workspaces() {
        auto reply = platform::sway::ipc_request(platform::sway::session_socket(),
                                                 platform::sway::IpcMessage::get_workspaces, "");
        if (!reply) throw std::runtime_error("get_workspaces: " + reply.error());
        auto all = platform::sway::parse_workspaces(*reply);
        if (!all) throw std::runtime_error("get_workspaces: " + all.error());
        return *all;
    }

    // The first workspace flagged focused, or a default-constructed one when none is. Its empty
    // output name then fails the callers' comparisons with a readable message instead of crashing.
    static platform::sway::WorkspaceInfo focused_workspace() {
        for (auto& w : workspaces())
            if (w.focused) return w;
        return {};
    }

    // The output whose left edge is at x. Callers pass the right edge of the single desktop
    // output: for a desktop at x 0 that is 1920 wide, a new monitor should start at 1920.
    static std::optional<platform::sway::OutputInfo> reachable_at(int x) {
        for (auto& o : reachable_outputs())
            if (o.x == x) return o;
        return std::nullopt;
    }
};

TEST_F(SwayBackendTest, MonitorAppearsAtTheGreetingSizeRightOfTheDesktopAndIsOutOfReachAfterRelease) {
    // Capture access is checked first, so a session that cannot be reached fails here with its own
    // message rather than in a later step.
    ASSERT_TRUE(backend.screen->check_capture_access().has_value());
    const auto before = reachable_outputs();
    // Exactly one reachable output is a precondition of the whole test: the edge computed from it
    // is where the new monitor must appear, and the count after release is compared against it.
    ASSERT_EQ(before.size(), 1u);
    const int right = before[0].x + before[0].width;

    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    // The monitor reports the requested pixel size; the layout checks that follow confirm that
    // sway agrees with it.
    EXPECT_EQ((*monitor)->size(), (platform::PixelSize{1024, 768}));
    auto seen = reachable_at(right);
    ASSERT_TRUE(seen) << "no monitor right of the desktop";
    EXPECT_EQ(seen->y, 0);
    EXPECT_EQ(seen->width, 1024);
    EXPECT_EQ(seen->height, 768);

    // Resetting the unique_ptr held in the result destroys the monitor, which is the release this
    // test is about.
    monitor->reset();
    EXPECT_EQ(reachable_outputs().size(), 1u) << "the pointer can still reach the released monitor";
    // No workspace the user may switch to by number is left out of sight.
    for (const auto& w : workspaces())
        EXPECT_TRUE(w.output == before[0].name || !std::isdigit(static_cast<unsigned char>(w.name[0])))
            << w.name << " on " << w.output;
    // The next session takes the parked output back rather than adding one.
    const auto count = sway_outputs().size();
    // The output count is taken after the release, so the second create is expected to reuse the
    // kept output rather than make a new one; a different size, 800 by 600, shows that it is
    // resized as well.
    auto again = backend.monitors->create(800, 600);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(sway_outputs().size(), count);
    // The reused output lands at the same left edge, right of the desktop, as a new one would.
    auto placed = reachable_at(right);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->width, 800);
    EXPECT_EQ(placed->height, 600);
    // Taken back, its workspace has a number again, as a new monitor's would.
    for (const auto& w : workspaces())
        EXPECT_TRUE(w.output != placed->name || std::isdigit(static_cast<unsigned char>(w.name[0]))) << w.name;
}

// The user who moved to the tablet's monitor (its pointer, a click, a window
// there) types and opens windows on their own monitor once it has gone, not
// on a workspace parked out of sight.
TEST_F(SwayBackendTest, AfterReleaseTheFocusIsBackOnTheUsersMonitor) {
    // The user's own output is recorded before anything is created; later the focus must return to
    // this name.
    const auto user = reachable_outputs();
    ASSERT_EQ(user.size(), 1u);
    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto seen = reachable_at(user[0].x + user[0].width);
    ASSERT_TRUE(seen);
    // Moves the focus with an ordinary "focus output" command, as a user clicking on the monitor
    // would.
    auto focus = platform::sway::ipc_request(platform::sway::session_socket(), platform::sway::IpcMessage::run_command,
                                             "focus output " + seen->name);
    ASSERT_TRUE(focus.has_value()) << focus.error();
    // Without this guard a focus that never moved would let the check after release pass for the
    // wrong reason.
    ASSERT_EQ(focused_workspace().output, seen->name) << "the test could not focus the monitor";

    monitor->reset();
    const auto now = focused_workspace();
    // The focused workspace must be on the user's output once the monitor is gone.
    EXPECT_EQ(now.output, user[0].name) << "the focus stayed on " << now.name << " on " << now.output;
}

// Both monitors exist at the same time, so together with the desktop three outputs must be
// reachable.
TEST_F(SwayBackendTest, TwoMonitorsAtOnceEachGetTheirOwnSizeSideBySide) {
    auto first = backend.monitors->create(800, 600);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = backend.monitors->create(640, 1000);
    ASSERT_TRUE(second.has_value()) << second.error();
    // Two live monitors must not share a display id.
    EXPECT_NE((*first)->display_id(), (*second)->display_id());
    auto reached = reachable_outputs();
    EXPECT_EQ(reached.size(), 3u);
    // Only the second size is searched for, and anywhere in the list, because the test fixes
    // neither the order nor the positions of the two new outputs.
    EXPECT_TRUE(std::any_of(reached.begin(), reached.end(), [](auto& o) { return o.width == 640 && o.height == 1000; }));
    first->reset();
    second->reset();
    // Releasing both in turn leaves only the desktop reachable.
    EXPECT_EQ(reachable_outputs().size(), 1u);
}

// "Retina, scaled": the tablet's pixels, which sway draws at two a point; the
// tablet's points land in the window at the points the window sees.
TEST_F(SwayBackendTest, AScaledMonitorHasTheTabletsPixelsAndTakesInputInPoints) {
    const auto before = reachable_outputs();
    ASSERT_EQ(before.size(), 1u);
    const int right = before[0].x + before[0].width;
    // A scale of 2 asks for 1600 by 1200 pixels drawn at two pixels a point: 800 by 600 points.
    auto monitor = backend.monitors->create_scaled(1600, 1200, 2);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ((*monitor)->size(), (platform::PixelSize{1600, 1200}));
    EXPECT_EQ((*monitor)->scale(), 2.0);
    // Both the scale asked for and the scale sway draws at must be 2.
    EXPECT_EQ((*monitor)->drawn_scale(), 2.0);
    auto seen = reachable_at(right);
    ASSERT_TRUE(seen) << "no output right of the desktop";
    // sway lays the output out in points: 1600 / 2 = 800 and 1200 / 2 = 600.
    EXPECT_EQ(seen->width, 800) << "sway's layout holds the monitor's points";
    EXPECT_EQ(seen->height, 600);

    // The window fills itself with colour 20c040, the same colour shows_window looks for; its
    // "ready" line gives the size it was given, in points.
    auto client = std::make_unique<TestClient>("20c040");
    ASSERT_TRUE(eventually([&] { return client->has("ready 800 600"); })) << "the window did not fill the monitor";
    auto capturer = (*monitor)->open_capturer();
    // Captured pictures hold the full pixel count, 1600 by 1200, although the window sees only 800
    // by 600.
    ASSERT_TRUE(eventually([&] {
        auto picture = capturer->capture();
        return picture && picture->width == 1600 && picture->height == 1200;
    })) << "the pictures are not of the tablet's pixels";
    auto input = (*monitor)->input();
    // The tap is given in points, 700 by 500, and must reach the window at the same numbers,
    // neither halved nor doubled.
    input->post_mouse(platform::MouseAction::left_down, {700, 500});
    input->post_mouse(platform::MouseAction::left_up, {700, 500});
    EXPECT_TRUE(eventually([&] {
        return client->lines_of({"press", "release"}) == std::vector<std::string>{"press 1 700 500", "release 1 700 500"};
    })) << "the tap did not land at its point";
    // The capturer's pointer is likewise reported in points.
    EXPECT_EQ(capturer->pointer(), (platform::Point{700, 500}));
    // The window is closed before the monitor is released.
    client.reset();
    monitor->reset();
    // The output sway keeps for next time draws at 1 again.
    auto plain = backend.monitors->create(1024, 768);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    auto again = reachable_at(right);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->width, 1024);
}

// In the fixture's session the environment-based desktop choice must pick the sway backend; when
// it picks nothing its reason is printed.
TEST_F(SwayBackendTest, TheDesktopChoiceTakesSwayInItsSession) {
    const auto choice = platform::linux_desktop::choose_desktop(platform::linux_desktop::current_environment());
    ASSERT_NE(choice.backend, nullptr) << choice.reason;
    EXPECT_EQ(choice.backend->name, "sway");
}

// A compositor of this test's own, stopped while its monitor is in use: the
// capturer gives nothing instead of a stale picture, and input and release
// go quietly.
TEST_F(SwayBackendTest, WhenSwayGoesAwayCaptureGivesNothingAndReleaseIsQuiet) {
    // The script that starts and stops a private compositor comes from the environment; without it
    // this test cannot run.
    const char* script = std::getenv("VANTREL_SWAY_SCRIPT");
    ASSERT_TRUE(script) << "VANTREL_SWAY_SCRIPT is not set";
    // mkdtemp replaces the six X characters in place, so the array must be writable and the final
    // name is read back from it.
    char folder[] = "/tmp/vantrel-sway-gone.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string dir = folder;
    // "start" leaves an env file in the folder with the private session's variables, which are
    // read next.
    ASSERT_EQ(std::system((std::string(script) + " start " + dir + " >/dev/null").c_str()), 0);
    std::map<std::string, std::string> own;
    {
        // Each line is split at its first '=', so a value may itself contain '='; lines without
        // one are skipped.
        std::ifstream in(dir + "/env");
        std::string line;
        while (std::getline(in, line))
            if (auto eq = line.find('='); eq != std::string::npos) own[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // The Wayland connection follows the process's variables: this session's, for a moment.
    std::map<std::string, std::string> fixture;
    // A variable that was not set is saved as an empty string, so on restore it is set to empty
    // rather than removed.
    for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "SWAYSOCK"}) {
        fixture[name] = std::getenv(name) ? std::getenv(name) : "";
        setenv(name, own[name].c_str(), 1);
    }
    // Both the backend and the monitor are made while the private session's variables are in
    // effect.
    auto gone_backend = platform::make_sway_backend();
    auto monitor = gone_backend.monitors->create(800, 600);
    // The fixture's variables are restored right after create and before any ASSERT, so a failing
    // assertion cannot leave the rest of the test program pointing at the private compositor.
    for (auto& [name, value] : fixture) setenv(name.c_str(), value.c_str(), 1);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto capturer = (*monitor)->open_capturer();
    // Capture must work while the private compositor is alive, so that the later empty result can
    // be traced to its stop.
    EXPECT_TRUE(capturer->capture().has_value());
    EXPECT_FALSE(capturer->ended());

    // "stop" ends the compositor while the monitor and its capturer are still held.
    ASSERT_EQ(std::system((std::string(script) + " stop " + dir).c_str()), 0);
    // Capture has to turn empty within the time eventually allows; a picture returned after the
    // stop would be a stale one.
    EXPECT_TRUE(eventually([&] { return !capturer->capture().has_value(); })) << "a stale picture after sway went";
    EXPECT_TRUE(capturer->ended()) << "the viewers would never learn that their screen is gone";
    // Input and release after the stop carry no expectations: the test only needs them to return.
    auto input = (*monitor)->input();
    input->post_mouse(platform::MouseAction::left_down, {10, 10});
    input->post_text(u"gone");
    monitor->reset();
    // The folder is removed only after the monitor is released.
    std::filesystem::remove_all(dir);
}

// A name the headless sway does not have must fail to open, and the error must name the missing
// output.
TEST_F(SwayBackendTest, AnOutputSwayDoesNotShowCannotBeOpened) {
    auto output = platform::sway::SwayOutput::open("HEADLESS-999");
    ASSERT_FALSE(output.has_value());
    EXPECT_NE(output.error().find("no output named HEADLESS-999"), std::string::npos) << output.error();
}

// A plain test without the fixture, so no session is joined. The socket path does not exist, and
// both calls must say that the IPC socket is the cause.
TEST(SwayUnavailableTest, WithoutSwayCreateAnswersWithTheReason) {
    auto backend = platform::make_sway_backend("/nonexistent/vantrel-no-sway.sock");
    auto access = backend.screen->check_capture_access();
    ASSERT_FALSE(access.has_value());
    EXPECT_NE(access.error().find("IPC socket"), std::string::npos) << access.error();
    auto monitor = backend.monitors->create(1024, 768);
    ASSERT_FALSE(monitor.has_value());
    EXPECT_NE(monitor.error().find("IPC socket"), std::string::npos) << monitor.error();
}

// Zero width, zero height, 20000 wide and 16385 tall are all refused. An unchanged output count
// shows that sway was never asked to add one.
TEST_F(SwayBackendTest, ImpossibleSizesAreRefusedWithoutAskingSway) {
    const auto count = sway_outputs().size();
    for (auto [w, h] : {std::pair{0u, 600u}, {800u, 0u}, {20000u, 600u}, {800u, 16385u}}) {
        auto monitor = backend.monitors->create(w, h);
        EXPECT_FALSE(monitor.has_value()) << w << "x" << h;
    }
    EXPECT_EQ(sway_outputs().size(), count);
    EXPECT_EQ(reachable_outputs().size(), 1u);
}

// A window full screen on a new monitor, with its events logged.
class SwayWindowTest : public SwayBackendTest {
protected:
    // Every test in this fixture starts with an 800 by 600 monitor, a window covering it, and an
    // empty event log.
    void SetUp() override {
        auto made = backend.monitors->create(800, 600);
        ASSERT_TRUE(made.has_value()) << made.error();
        monitor = std::move(*made);
        input = monitor->input();
        client = std::make_unique<TestClient>("20c040");
        // The window's own report of its size comes first; the pictures below then show that sway
        // actually displays it.
        ASSERT_TRUE(eventually([&] { return client->has("ready 800 600"); }))
            << "the test window did not fill the monitor; it said: " << joined();
        // Ready once sway shows it in place: its colour in the far corners of
        // the picture (the pointer, drawn into the picture, may be in the first).
        auto capturer = monitor->open_capturer();
        std::optional<platform::ImageView> image;
        ASSERT_TRUE(eventually([&] {
            image = capturer->capture();
            // Three corners are tested: (799, 0), (0, 599) and (799, 599). The top-left is skipped
            // because the pointer drawn there may hide the window's colour.
            return image && shows_window(*image, 799, 0) && shows_window(*image, 0, 599) &&
                   shows_window(*image, 799, 599);
        })) << "the test window never covered the monitor; the last picture: " << describe(image);
        // The setup's own events are cleared, so each test sees only the events it caused.
        client->clear();
    }
    // A failure message with the picture's size and the bytes of its top-left and bottom-right
    // pixels, in the blue, green, red order the pixel helpers use.
    static std::string describe(const std::optional<platform::ImageView>& image) {
        if (!image) return "none";
        char text[96];
        const auto* a = image->bytes.data();
        // The last pixel's offset is (height − 1) × bytes_per_row + (width − 1) × 4; for 800 by
        // 600 with 3200 bytes a row that is 599 × 3200 + 799 × 4 = 1919996.
        const auto* b = a + (image->height - 1) * image->bytes_per_row + (image->width - 1) * 4;
        std::snprintf(text, sizeof text, "%ux%u, corners BGR %02x%02x%02x and %02x%02x%02x", image->width,
                      image->height, a[0], a[1], a[2], b[0], b[1], b[2]);
        return text;
    }
    // Four bytes a pixel, rows bytes_per_row apart; a point outside the picture counts as not
    // showing the window.
    static bool shows_window(const platform::ImageView& image, std::uint32_t x, std::uint32_t y) {
        if (x >= image.width || y >= image.height) return false;
        const auto* px = image.bytes.data() + y * image.bytes_per_row + x * 4;
        return px[0] == 0x40 && px[1] == 0xc0 && px[2] == 0x20;  // blue, green, red of 20c040
    }
    // Unlike shows_window it does not check bounds; its only caller passes (610, 410), inside the
    // 800 by 600 picture.
    static bool white_at(const platform::ImageView& image, std::uint32_t x, std::uint32_t y) {
        const auto* px = image.bytes.data() + y * image.bytes_per_row + x * 4;
        return px[0] == 0xff && px[1] == 0xff && px[2] == 0xff;
    }
    // The window goes before the monitor it is shown on.
    void TearDown() override {
        client.reset();
        monitor.reset();
    }
    // Every logged line joined by "; " for failure messages; empty when the client was never made,
    // as after an early SetUp failure.
    std::string joined() {
        std::string all;
        if (client)
            for (auto& l : client->lines()) all += l + "; ";
        return all;
    }

    std::unique_ptr<platform::VirtualMonitor> monitor;
    std::shared_ptr<platform::Events> input;
    std::unique_ptr<TestClient> client;
};

TEST_F(SwayWindowTest, ThePictureTheWindowDrawsArrivesInFramesWithItsDamage) {
    auto capturer = monitor->open_capturer();
    ASSERT_TRUE(capturer);
    auto image = capturer->capture();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 800u);
    EXPECT_EQ(image->height, 600u);
    // Rows may be padded, so the stride is at least 800 × 4 = 3200 bytes, not necessarily equal to
    // it.
    EXPECT_GE(image->bytes_per_row, 800u * 4);
    EXPECT_TRUE(shows_window(*image, 400, 300));

    // With no earlier picture to compare against, a fresh capturer reports no damage.
    EXPECT_FALSE(capturer->damage().has_value()) << "a new capturer must first compare whole pictures";
    input->post_mouse(platform::MouseAction::left_down, {600, 400});
    input->post_mouse(platform::MouseAction::left_up, {600, 400});
    // The pointer is drawn into the picture: out of the way.
    input->post_mouse(platform::MouseAction::move, {100, 100});
    // The white square drawn where the button went down lies in the damage
    // reported, and in the picture that follows.
    bool covered = false;
    // covered is OR-ed across attempts, so damage reported by one call still counts when a later
    // call no longer includes it. The window must be white at (610, 410) and keep its colour at
    // (590, 410), left of the press.
    EXPECT_TRUE(eventually([&] {
        if (auto damage = capturer->damage())
            for (const auto& r : *damage)
                covered = covered || (r.x <= 610 && 610 < r.x + r.width && r.y <= 410 && 410 < r.y + r.height);
        image = capturer->capture();
        return covered && image && white_at(*image, 610, 410) && shows_window(*image, 590, 410);
    })) << "the window's change never reached the frames; damage covered it: " << covered;
}

TEST_F(SwayWindowTest, TapDragAndRightClickReachTheWindowAtTheirPoints) {
    input->post_mouse(platform::MouseAction::move, {100, 50});
    input->post_mouse(platform::MouseAction::left_down, {100, 50});
    // The drag ends at (150, 80), so the release is reported there and not where the press
    // happened.
    input->post_mouse(platform::MouseAction::drag, {150, 80});
    input->post_mouse(platform::MouseAction::left_up, {150, 80});
    input->post_mouse(platform::MouseAction::right_down, {300, 200});
    input->post_mouse(platform::MouseAction::right_up, {300, 200});
    // In the window's log button 1 is the left button and 3 the right, followed by the point in
    // window coordinates.
    const std::vector<std::string> expected{"press 1 100 50", "release 1 150 80", "press 3 300 200",
                                            "release 3 300 200"};
    EXPECT_TRUE(eventually([&] { return client->lines_of({"press", "release"}) == expected; })) << joined();
    // The drag must also move the pointer, not only carry the button.
    EXPECT_TRUE(client->has("motion 150 80")) << "the drag did not move the pointer: " << joined();
}

TEST_F(SwayWindowTest, ScrollsReachTheWindowInTheirDirections) {
    input->post_mouse(platform::MouseAction::move, {400, 300});
    struct Case {
        std::int32_t dx, dy;
        const char* seen;
    };
    // A step of 53 is one notch in each direction, reported by the window as a smooth scroll of
    // ±1.0 on that axis.
    for (auto c : {Case{0, 53, "scroll smooth 0.0 1.0"}, Case{0, -53, "scroll smooth 0.0 -1.0"},
                   Case{53, 0, "scroll smooth 1.0 0.0"}, Case{-53, 0, "scroll smooth -1.0 0.0"}}) {
        client->clear();
        input->post_scroll(c.dx, c.dy);
        EXPECT_TRUE(eventually([&] { return client->has(c.seen); })) << c.seen << ": " << joined();
    }
    client->clear();
    // A partial step is kept rather than dropped: 20 + 33 = 53 makes exactly one notch, so exactly
    // one scroll line must follow.
    input->post_scroll(0, 20);  // less than a notch: nothing yet
    input->post_scroll(0, 33);  // with the rest, one notch
    EXPECT_TRUE(eventually([&] { return client->lines_of({"scroll smooth"}).size() == 1; })) << joined();
    EXPECT_TRUE(client->has("scroll smooth 0.0 1.0")) << joined();
}

TEST_F(SwayWindowTest, NamedKeysAndUnicodeTextReachTheWindow) {
    struct KeyCase {
        platform::NamedKey key;
        const char* pressed;
    };
    // The expected lines give the character and the keysym, both in hex; the left arrow has no
    // character, hence 0.
    for (auto c : {KeyCase{platform::NamedKey::backspace, "key-press 8 ff08"},
                   KeyCase{platform::NamedKey::enter, "key-press d ff0d"},
                   KeyCase{platform::NamedKey::arrow_left, "key-press 0 ff51"},
                   KeyCase{platform::NamedKey::escape, "key-press 1b ff1b"}}) {
        client->clear();
        input->post_key(c.key, true);
        input->post_key(c.key, false);
        std::string released = c.pressed;
        // The first nine characters, "key-press", become "key-release", so the expected release
        // line keeps the same codes.
        released.replace(0, 9, "key-release");
        EXPECT_TRUE(eventually([&] { return client->has(c.pressed) && client->has(released); })) << c.pressed << ": "
                                                                                              << joined();
    }

    // What a text field would show: the text GTK's input method commits.
    struct Case {
        std::u16string text;
        std::vector<std::string> seen;
    };
    // One commit line per character, holding its code point in hex. U+1F600 is a surrogate pair in
    // UTF-16 yet must come out as one commit, 1f600.
    for (const auto& c : {Case{u"q", {"commit 71"}}, Case{u"A!", {"commit 41", "commit 21"}},
                          Case{u"\u00e9", {"commit e9"}}, Case{u"\u20ac", {"commit 20ac"}},
                          Case{u"\u0416", {"commit 416"}}, Case{u"\U0001F600", {"commit 1f600"}},
                          Case{u"x\u00e9y z", {"commit 78", "commit e9", "commit 79", "commit 20", "commit 7a"}}}) {
        client->clear();
        input->post_text(c.text);
        // Text commits are given 5 s instead of eventually's default limit.
        EXPECT_TRUE(eventually([&] { return client->lines_of({"commit"}) == c.seen; }, 5s)) << c.seen[0] << ": "
                                                                                            << joined();
    }
    client->clear();
    // A line feed must arrive as the Return key (keysym ff0d), while the letters around it are
    // still committed as text.
    input->post_text(u"a\nb");
    EXPECT_TRUE(eventually([&] { return client->has("key-press d ff0d") && client->has("commit 62"); }, 5s))
        << "the line feed was not Return: " << joined();
}

TEST_F(SwayWindowTest, ManyDifferentCharactersStillTypeWhenTheKeymapRunsOut) {
    std::u16string text;
    // 300 different characters, 0x400 to 0x52b, more than the keymap's keys, as the comment says.
    for (char16_t c = 0x400; c < 0x400 + 300; ++c) text += c;  // more than the keymap's keys
    input->post_text(text);
    // Running past the keymap takes longer, so 20 s are allowed, and every one of the 300
    // characters must arrive.
    EXPECT_TRUE(eventually([&] { return client->lines_of({"commit"}).size() == 300; }, 20s))
        << client->lines_of({"commit"}).size() << " committed";
    auto commits = client->lines_of({"commit"});
    ASSERT_FALSE(commits.empty());
    // First and last commits, 0x400 and 0x400 + 299 = 0x52b, show that the order is kept across
    // the keymap change.
    EXPECT_EQ(commits.front(), "commit 400");
    EXPECT_EQ(commits.back(), "commit 52b");
}

// A long text that makes the keyboard start a new keymap while Control is
// held: Control is let go on the key it went down on, so nothing stays pressed.
TEST_F(SwayWindowTest, AKeyHeldWhileTheKeymapStartsAfreshIsReleased) {
    // Control goes down before the long text and up after it, so it is held while the keymap
    // starts afresh.
    input->post_key(platform::NamedKey::control, true);
    std::u16string text;
    for (char16_t c = 0x400; c < 0x400 + 300; ++c) text += c;  // more than the keymap's keys
    input->post_text(text);
    input->post_key(platform::NamedKey::control, false);
    // Control's release must reach the window even though a new keymap was started between its
    // press and its release.
    EXPECT_TRUE(eventually([&] { return client->has("key-release 0 ffe3"); }, 20s))
        << "the window never saw Control go up; " << client->lines_of({"commit"}).size() << " characters typed";
}

TEST_F(SwayWindowTest, ThePointerIsWhereTheTabletPutIt) {
    auto capturer = monitor->open_capturer();
    for (auto at : {platform::Point{200, 120}, platform::Point{640, 480}}) {
        input->post_mouse(platform::MouseAction::move, at);
        // The capturer's pointer is compared at once, without waiting, while the window's view of
        // the motion is awaited below.
        EXPECT_EQ(capturer->pointer(), at);
        EXPECT_TRUE(eventually([&] {
            auto motions = client->lines_of({"motion"});
            return !motions.empty() && motions.back() == "motion " + std::to_string(int(at.x)) + " " +
                                                             std::to_string(int(at.y));
        })) << joined();
    }
    // Outside the monitor the pointer stops at its edge, and so does what is reported.
    input->post_mouse(platform::MouseAction::move, {900, -5});
    // A move to (900, −5) is clamped to the monitor, x to width − 1 = 799 and y to 0, both in the
    // capturer and in what the window reports.
    EXPECT_EQ(capturer->pointer(), (platform::Point{799, 0}));
    EXPECT_TRUE(eventually([&] { return client->has("motion 799 0"); })) << joined();
}

// Windows left on the monitor come back to the user's own when it goes.
TEST_F(SwayWindowTest, AfterReleaseTheWindowIsOnTheUsersMonitor) {
    // The monitor is released before sway is asked where the window went.
    monitor.reset();
    // The first output sway lists is taken to be the user's own.
    const auto first = sway_outputs().front().name;
    auto tree = platform::sway::ipc_request(platform::sway::session_socket(), platform::sway::IpcMessage::get_tree, "");
    ASSERT_TRUE(tree.has_value()) << tree.error();
    // After the release, the test window must be the only window on that output.
    auto windows = platform::sway::windows_on_output(*tree, first);
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(windows->size(), 1u) << "the test window is not on " << first;
    EXPECT_EQ(focused_workspace().output, first) << "the focus stayed out of sight";
}

// A session that ends in the middle of a drag, a right press or a held key
// lets go of it: the window does not keep it pressed after the monitor has gone.
struct HeldInput {
    const char* name;
    void (*press)(platform::Events&);
    const char* pressed;
    const char* released;
};
// The window fixture, parameterised with one held input per test.
class SwayHeldInputTest : public SwayWindowTest, public ::testing::WithParamInterface<HeldInput> {};

TEST_P(SwayHeldInputTest, ReleaseLetsGoOfWhatIsStillPressed) {
    const auto& c = GetParam();
    input->post_mouse(platform::MouseAction::move, {100, 50});
    // Each case presses at (100, 50), the point the pointer was just moved to, so the expected
    // lines carry that point.
    c.press(*input);
    ASSERT_TRUE(eventually([&] { return client->has(c.pressed); })) << joined();
    // The monitor is released while the button or key is still down; the release line must come
    // from the backend, since the test never lets go itself.
    monitor.reset();
    EXPECT_TRUE(eventually([&] { return client->has(c.released); })) << "still pressed: " << joined();
}

// Three cases, named by their name field: the left and right buttons and Control.
INSTANTIATE_TEST_SUITE_P(
    ButtonsAndKeys, SwayHeldInputTest,
    ::testing::Values(
        HeldInput{"left", [](platform::Events& e) { e.post_mouse(platform::MouseAction::left_down, {100, 50}); },
                  "press 1 100 50", "release 1 100 50"},
        HeldInput{"right", [](platform::Events& e) { e.post_mouse(platform::MouseAction::right_down, {100, 50}); },
                  "press 3 100 50", "release 3 100 50"},
        HeldInput{"control", [](platform::Events& e) { e.post_key(platform::NamedKey::control, true); },
                  "key-press 0 ffe3", "key-release 0 ffe3"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel
