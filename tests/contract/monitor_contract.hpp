// What every implementation of the monitor contracts (VirtualMonitors,
// VirtualMonitor, DisplayCapturer, Events) must do, written once and run
// against the fakes and against each desktop backend in its own session.
//
// A backend's test program instantiates the suite with a desktop type of its
// own that knows how to look at that desktop from outside:
//
//   struct MyDesktop {
//       MyDesktop();                   // joins the session; a fresh backend
//       ~MyDesktop();                  // waits until the desktop is as before
//       platform::VirtualMonitors& monitors();
//       // Where the desktop shows the monitor, in its points; nothing when it does not.
//       std::optional<platform::Rect> place(const platform::VirtualMonitor&);
//       // A window of the test's own covering the monitor, shown once this returns.
//       std::unique_ptr<contract::Window> cover(platform::VirtualMonitor&);
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, MonitorContract, MyDesktop);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual_monitor.hpp"

namespace vantrel::contract {

// A window of the test's own over one monitor, as a user's application
// would be: it tells what input reached it and can change what it shows.
class Window {
public:
    virtual ~Window() = default;
    // Where left presses reached the window, in points of the monitor it covers.
    virtual std::vector<platform::Point> presses() = 0;
    // How many key presses reached the window, typed text's included.
    virtual std::size_t key_presses() = 0;
    // Changes what the window shows; the area of the monitor's picture that changes.
    virtual platform::PixelRect draw() = 0;
    // What the window saw, for a failing test's message.
    virtual std::string log() { return {}; }
};

// Polls until the predicate holds or a generous limit passes (never a timing assertion).
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ok();
}

inline bool overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline bool meets(const std::vector<platform::PixelRect>& areas, const platform::PixelRect& r) {
    for (const auto& a : areas)
        if (a.x < r.x + r.width && r.x < a.x + a.width && a.y < r.y + r.height && r.y < a.y + a.height) return true;
    return false;
}

inline std::string describe(const std::optional<platform::ImageView>& image) {
    if (!image) return "no picture";
    return std::to_string(image->width) + "x" + std::to_string(image->height) + ", " +
           std::to_string(image->bytes_per_row) + " bytes a row";
}

template <typename Desktop>
class MonitorContract : public ::testing::Test {
protected:
    std::unique_ptr<platform::VirtualMonitor> create(std::uint32_t width, std::uint32_t height) {
        auto made = desktop_.monitors().create(width, height);
        EXPECT_TRUE(made.has_value()) << width << "x" << height << ": " << made.error();
        return made ? std::move(*made) : nullptr;
    }
    // Waits for a picture of the monitor; true when one of the size asked for came.
    static bool pictures_of_size(platform::DisplayCapturer& capturer, platform::PixelSize size,
                                 std::optional<platform::ImageView>& image) {
        return eventually([&] {
            image = capturer.capture();
            return image && image->width == size.width && image->height == size.height &&
                   image->bytes_per_row >= std::size_t(size.width) * 4 &&
                   image->bytes.size() >= image->bytes_per_row * size.height;
        });
    }
    // Damage, then the picture, in the order the capture loop asks for them.
    static std::optional<std::vector<platform::PixelRect>> next_damage(platform::DisplayCapturer& capturer) {
        auto areas = capturer.damage();
        capturer.capture();
        return areas;
    }
    // Reads damage until a call reports no change, so that what comes next is new.
    static void settle(platform::DisplayCapturer& capturer) {
        eventually([&] {
            const auto areas = next_damage(capturer);
            return !areas || areas->empty();
        });
    }

    Desktop desktop_;
};

TYPED_TEST_SUITE_P(MonitorContract);

TYPED_TEST_P(MonitorContract, AMonitorHasTheSizeAskedForAndPicturesOfThatSize) {
    auto monitor = this->create(1024, 768);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->size(), (platform::PixelSize{1024, 768}));
    EXPECT_GT(monitor->scale(), 0.0);
    const auto place = this->desktop_.place(*monitor);
    ASSERT_TRUE(place) << "the desktop does not show the monitor";
    EXPECT_EQ((std::pair{place->width, place->height}),
              (std::pair{1024 / monitor->scale(), 768 / monitor->scale()}));
    auto capturer = monitor->open_capturer();
    ASSERT_TRUE(capturer);
    std::optional<platform::ImageView> image;
    EXPECT_TRUE(this->pictures_of_size(*capturer, {1024, 768}, image)) << "the last: " << describe(image);
}

TYPED_TEST_P(MonitorContract, TwoMonitorsAtOnceHaveTheirOwnIdPlaceAndPictures) {
    auto first = this->create(800, 600);
    ASSERT_TRUE(first);
    auto second = this->create(640, 1000);
    ASSERT_TRUE(second);
    EXPECT_NE(first->display_id(), second->display_id());
    const auto first_place = this->desktop_.place(*first);
    const auto second_place = this->desktop_.place(*second);
    ASSERT_TRUE(first_place && second_place) << "the desktop does not show both monitors";
    EXPECT_FALSE(overlap(*first_place, *second_place))
        << "both at " << first_place->x << "," << first_place->y << " and " << second_place->x << ","
        << second_place->y;
    for (auto* monitor : {first.get(), second.get()}) {
        auto capturer = monitor->open_capturer();
        ASSERT_TRUE(capturer);
        std::optional<platform::ImageView> image;
        EXPECT_TRUE(this->pictures_of_size(*capturer, monitor->size(), image))
            << monitor->size().width << "x" << monitor->size().height << ", the last: " << describe(image);
    }
}

TYPED_TEST_P(MonitorContract, InputPostedToAMonitorLandsInIt) {
    auto first = this->create(800, 600);
    ASSERT_TRUE(first);
    auto second = this->create(640, 1000);
    ASSERT_TRUE(second);
    // Windows go up once both monitors exist: a desktop may move a full
    // screen window elsewhere when a new monitor appears (GNOME does).
    auto first_window = this->desktop_.cover(*first);
    auto second_window = this->desktop_.cover(*second);
    ASSERT_TRUE(first_window && second_window);

    const platform::Point on_first{120, 80}, on_second{300, 900};
    first->input()->post_mouse(platform::MouseAction::left_down, on_first);
    first->input()->post_mouse(platform::MouseAction::left_up, on_first);
    second->input()->post_mouse(platform::MouseAction::left_down, on_second);
    second->input()->post_mouse(platform::MouseAction::left_up, on_second);
    EXPECT_TRUE(eventually([&] { return first_window->presses() == std::vector{on_first}; }))
        << first_window->presses().size() << " presses on the first monitor; it saw " << first_window->log();
    EXPECT_TRUE(eventually([&] { return second_window->presses() == std::vector{on_second}; }))
        << second_window->presses().size() << " presses on the second monitor; it saw " << second_window->log();
}

TYPED_TEST_P(MonitorContract, AfterTheMonitorGoesItsInputIsDroppedAndItsCaptureGivesNothing) {
    auto monitor = this->create(800, 600);
    ASSERT_TRUE(monitor);
    auto window = this->desktop_.cover(*monitor);
    ASSERT_TRUE(window);
    auto capturer = monitor->open_capturer();
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(eventually([&] { return capturer->capture().has_value(); })) << "no picture to begin with";
    const auto input = monitor->input();
    const auto keys_before = window->key_presses();

    monitor.reset();
    input->post_mouse(platform::MouseAction::left_down, {10, 10});
    input->post_mouse(platform::MouseAction::left_up, {10, 10});
    input->post_scroll(0, 530);
    input->post_text(u"z");
    EXPECT_FALSE(capturer->capture().has_value());
    EXPECT_FALSE(capturer->pointer().has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing may arrive; give it the chance
    EXPECT_TRUE(window->presses().empty()) << "a press reached the window after the monitor went: " << window->log();
    EXPECT_EQ(window->key_presses(), keys_before) << "a key reached the window after the monitor went: " << window->log();
}

// A desktop may give the next monitor what the last one had (an output, a
// name): the old handles' capture and input must not reach the new monitor.
TYPED_TEST_P(MonitorContract, WhatAGoneMonitorHandedOutStaysDeadWhenTheNextComes) {
    auto gone = this->create(800, 600);
    ASSERT_TRUE(gone);
    auto capturer = gone->open_capturer();
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(eventually([&] { return capturer->capture().has_value(); })) << "no picture to begin with";
    const auto input = gone->input();
    gone.reset();

    auto next = this->create(800, 600);
    ASSERT_TRUE(next);
    auto window = this->desktop_.cover(*next);
    ASSERT_TRUE(window);
    const auto keys_before = window->key_presses();
    input->post_mouse(platform::MouseAction::left_down, {10, 10});
    input->post_mouse(platform::MouseAction::left_up, {10, 10});
    input->post_text(u"z");
    EXPECT_FALSE(capturer->capture().has_value()) << "the gone monitor's capturer shows the next one";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing may arrive; give it the chance
    EXPECT_TRUE(window->presses().empty()) << "the gone monitor's input reached the next one: " << window->log();
    EXPECT_EQ(window->key_presses(), keys_before) << "the gone monitor's keys reached the next one: " << window->log();
}

// Two capturers of one monitor (two viewers' loops) each learn of every
// change: what one reads is not taken from the other.
TYPED_TEST_P(MonitorContract, EachCapturerHasItsOwnDamage) {
    auto monitor = this->create(800, 600);
    ASSERT_TRUE(monitor);
    auto window = this->desktop_.cover(*monitor);
    ASSERT_TRUE(window);
    auto first = monitor->open_capturer();
    auto second = monitor->open_capturer();
    ASSERT_TRUE(first && second);
    for (auto* capturer : {first.get(), second.get()}) {
        ASSERT_TRUE(eventually([&] { return capturer->capture().has_value(); })) << "no picture to begin with";
        this->settle(*capturer);
    }

    const auto drawn = window->draw();
    // "Can't tell" is allowed (the caller then compares pictures); "nothing
    // changed" is not, for either capturer.
    for (auto* capturer : {first.get(), second.get()}) {
        EXPECT_TRUE(eventually([&] {
            const auto areas = this->next_damage(*capturer);
            return !areas || meets(*areas, drawn);
        })) << (capturer == first.get() ? "the first" : "the second") << " capturer never learnt of the change at "
            << drawn.x << "," << drawn.y << "; the window saw " << window->log();
    }
}

REGISTER_TYPED_TEST_SUITE_P(MonitorContract, AMonitorHasTheSizeAskedForAndPicturesOfThatSize,
                            TwoMonitorsAtOnceHaveTheirOwnIdPlaceAndPictures, InputPostedToAMonitorLandsInIt,
                            AfterTheMonitorGoesItsInputIsDroppedAndItsCaptureGivesNothing,
                            WhatAGoneMonitorHandedOutStaysDeadWhenTheNextComes, EachCapturerHasItsOwnDamage);

}  // namespace vantrel::contract
