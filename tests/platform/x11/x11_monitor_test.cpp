// Virtual monitors on the dummy Xorg server: placement, naming, the pointer's
// reach, release and the failure paths, checked against what RandR reports.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "x_test_support.hpp"  // first: it orders GoogleTest before Xlib
#include "platform/linux/x11/x11_backend.hpp"

namespace vantrel {
namespace {

using namespace x11_test;

class X11Monitors : public ::testing::Test {
protected:
    void SetUp() override {
        probe_ = open_fixture_display();
        initial_size_ = screen_size(probe_.get());
        initial_monitors_ = monitors(probe_.get()).size();
        ASSERT_EQ(initial_size_, (std::pair{1280, 800})) << "the fixture's main screen";
    }
    void TearDown() override {
        // Whatever a test did, the server must be back where it started.
        EXPECT_EQ(screen_size(probe_.get()), initial_size_);
        EXPECT_EQ(monitors(probe_.get()).size(), initial_monitors_);
        for (auto& name : mode_names(probe_.get())) EXPECT_EQ(name.find("vantrel"), std::string::npos) << name;
    }
    const MonitorSeen* find_monitor(const std::string& name) {
        seen_ = monitors(probe_.get());
        auto it = std::find_if(seen_.begin(), seen_.end(), [&](auto& m) { return m.name == name; });
        return it == seen_.end() ? nullptr : &*it;
    }

    platform::X11Backend backend_ = platform::make_x11_backend(fixture_display());
    DisplayPtr probe_;
    std::pair<int, int> initial_size_;
    std::size_t initial_monitors_ = 0;
    std::vector<MonitorSeen> seen_;
};

// Another process that makes a monitor and holds it until this object goes,
// or until it is killed as a crash or `kill -9` would end the app.
class MonitorHolder {
public:
    MonitorHolder(std::uint32_t width, std::uint32_t height) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto backend = platform::make_x11_backend(fixture_display());
            auto monitor = backend.monitors->create(width, height);
            char answer = monitor ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            (void)!::read(release[0], &answer, 1);  // returns when the parent closes its end
            if (monitor) monitor->reset();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 0;
        created_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~MonitorHolder() {
        if (release_ >= 0) ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    MonitorHolder(const MonitorHolder&) = delete;
    MonitorHolder& operator=(const MonitorHolder&) = delete;

    bool created() const { return created_; }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool created_ = false;
};

TEST_F(X11Monitors, MonitorOfAKilledProcessGoesWhenTheNextIsMadeAndALiveOneStays) {
    MonitorHolder alive(1024, 768);
    ASSERT_TRUE(alive.created());
    MonitorHolder killed(800, 600);
    ASSERT_TRUE(killed.created());
    killed.kill();
    // The server keeps what the dead process made: a monitor nothing draws to.
    ASSERT_NE(find_monitor("Vantrel 2"), nullptr);
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{1280 + 1024 + 800, 800}));

    auto mine = backend_.monitors->create(640, 480);
    ASSERT_TRUE(mine.has_value()) << mine.error();

    // The dead one is gone with the space it held; the new one takes its place and name.
    const MonitorSeen* seen = find_monitor("Vantrel 2");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ((std::tuple{seen->x, seen->width, seen->height}), (std::tuple{2304, 640, 480}));
    EXPECT_EQ(seen->outputs, std::vector<RROutput>{(*mine)->display_id()});
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{2304 + 640, 800}));
    EXPECT_EQ(monitors(probe_.get()).size(), initial_monitors_ + 2);
    // The live process's monitor is untouched.
    seen = find_monitor("Vantrel");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ((std::tuple{seen->x, seen->width, seen->height}), (std::tuple{1280, 1024, 768}));
    mine->reset();
}

TEST_F(X11Monitors, CreatedMonitorIsNamedVantrelRightOfTheScreenAndGoesAwayOnRelease) {
    auto monitor = backend_.monitors->create(1280, 800);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto id = (*monitor)->display_id();

    const MonitorSeen* seen = find_monitor("Vantrel");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ((std::tuple{seen->x, seen->y, seen->width, seen->height}), (std::tuple{1280, 0, 1280, 800}));
    EXPECT_EQ(seen->mwidth, 296);  // 1280 px at 110 pixels per inch
    EXPECT_EQ(seen->mheight, 185);
    EXPECT_EQ(seen->outputs, std::vector<RROutput>{id});
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{2560, 800}));
    EXPECT_EQ(backend_.screen->display_bounds(id), (platform::Rect{1280, 0, 1280, 800}));

    monitor->reset();
    EXPECT_EQ(find_monitor("Vantrel"), nullptr);
    EXPECT_EQ(backend_.screen->display_bounds(id), std::nullopt);
}

TEST_F(X11Monitors, PointerReachesEveryCornerOfTheMonitor) {
    auto monitor = backend_.monitors->create(1024, 768);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    auto capturer = (*monitor)->open_capturer();
    ASSERT_NE(capturer, nullptr);
    auto input = (*monitor)->input();
    // The monitor's own points: its corners and a point inside, placed right of the 1280 wide screen.
    for (auto [x, y] : {std::pair{0, 0}, {1023, 767}, {0, 767}, {1023, 0}, {520, 400}}) {
        input->post_mouse(platform::MouseAction::move, {double(x), double(y)});
        EXPECT_TRUE(eventually([&] { return pointer(probe_.get()) == std::pair{1280 + x, y}; })) << x << "," << y;
        EXPECT_EQ(capturer->pointer(), (platform::Point{double(x), double(y)}));
    }
    // Off the monitor, on the main screen: the capturer says where, relative to the monitor.
    backend_.events->post_mouse(platform::MouseAction::move, {100, 100});
    EXPECT_TRUE(eventually([&] { return pointer(probe_.get()) == std::pair{100, 100}; }));
    EXPECT_EQ(capturer->pointer(), (platform::Point{100 - 1280, 100}));
}

TEST_F(X11Monitors, SecondMonitorGoesBesideTheFirstAndEitherCanGoFirst) {
    auto first = backend_.monitors->create(1280, 800);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = backend_.monitors->create(2560, 1600);
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_NE((*first)->display_id(), (*second)->display_id());
    EXPECT_EQ(backend_.screen->display_bounds((*second)->display_id()), (platform::Rect{2560, 0, 2560, 1600}));
    ASSERT_NE(find_monitor("Vantrel"), nullptr);
    const MonitorSeen* seen = find_monitor("Vantrel 2");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ((std::tuple{seen->x, seen->width, seen->height}), (std::tuple{2560, 2560, 1600}));
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{5120, 1600}));

    first->reset();  // the one on the left: the framebuffer must still hold the second
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{5120, 1600}));
    EXPECT_EQ(backend_.screen->display_bounds((*second)->display_id()), (platform::Rect{2560, 0, 2560, 1600}));
    EXPECT_EQ(find_monitor("Vantrel"), nullptr);
    EXPECT_NE(find_monitor("Vantrel 2"), nullptr);
}

TEST_F(X11Monitors, LargestMonitorFitsBesideTheMainScreenWithItsPhysicalSize) {
    auto monitor = backend_.monitors->create(2560, 2560);
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    const MonitorSeen* seen = find_monitor("Vantrel");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ((std::tuple{seen->x, seen->y, seen->width, seen->height}), (std::tuple{1280, 0, 2560, 2560}));
    EXPECT_EQ((std::pair{seen->mwidth, seen->mheight}), (std::pair{591, 591}));  // 2560 x 25.4 / 110 = 591.13
    EXPECT_EQ(screen_size(probe_.get()), (std::pair{3840, 2560}));
}

TEST_F(X11Monitors, NoFreeOutputGivesTheReasonAndLeavesTheLayoutAsItWas) {
    std::vector<std::unique_ptr<platform::VirtualMonitor>> held;
    std::string error;
    for (int i = 0; i < 64 && error.empty(); ++i) {
        auto monitor = backend_.monitors->create(640, 480);
        if (monitor) held.push_back(std::move(*monitor));
        else error = monitor.error();
    }
    ASSERT_EQ(held.size(), 15u) << "the dummy driver offers DUMMY1..DUMMY15 beside DUMMY0";
    EXPECT_NE(error.find("no free output"), std::string::npos) << error;

    auto size_before = screen_size(probe_.get());
    auto monitors_before = monitors(probe_.get()).size();
    auto modes_before = mode_names(probe_.get());
    auto again = backend_.monitors->create(640, 480);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(screen_size(probe_.get()), size_before);
    EXPECT_EQ(monitors(probe_.get()).size(), monitors_before);
    EXPECT_EQ(mode_names(probe_.get()), modes_before);
}

TEST_F(X11Monitors, ScreenThatCannotGrowGivesTheReasonAndLeavesNothing) {
    auto monitor = backend_.monitors->create(32767, 600);  // 1280 + 32767 exceeds what RandR allows
    ASSERT_FALSE(monitor.has_value());
    EXPECT_NE(monitor.error().find("cannot grow"), std::string::npos) << monitor.error();
}

TEST_F(X11Monitors, FramebufferBeyondTheVideoMemoryFailsHalfwayAndLeavesNothing) {
    // RandR would allow 32280 x 2560, the dummy card's 250 MB cannot hold it: the
    // mode is made and added before the resize is refused, and must go again.
    auto monitor = backend_.monitors->create(31000, 2560);
    ASSERT_FALSE(monitor.has_value());
    EXPECT_NE(monitor.error().find("cannot grow"), std::string::npos) << monitor.error();
    auto after = backend_.monitors->create(1280, 800);  // and the output it tried is free again
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(backend_.screen->display_bounds((*after)->display_id()), (platform::Rect{1280, 0, 1280, 800}));
}

TEST_F(X11Monitors, SizesOutsideWhatXCanHoldAreRefused) {
    for (auto [w, h] : {std::pair{0u, 800u}, {800u, 0u}, {40000u, 800u}}) {
        auto monitor = backend_.monitors->create(w, h);
        EXPECT_FALSE(monitor.has_value()) << w << "x" << h;
    }
}

TEST_F(X11Monitors, UnknownDisplayIdHasNoBounds) {
    EXPECT_EQ(backend_.screen->display_bounds(0), std::nullopt);
    EXPECT_EQ(backend_.screen->display_bounds(0x7fffffff), std::nullopt);
}

}  // namespace
}  // namespace vantrel
