// The desktop backend follows the session the user logged in to, and says
// plainly why when none fits.
#include "platform/linux/desktop_choice.hpp"

#include <gtest/gtest.h>

namespace vantrel::platform::linux_desktop {
namespace {

using Backend = DesktopChoice::Backend;

TEST(DesktopChoice, FollowsTheSessionType) {
    struct Case {
        const char* name;
        DesktopEnvironment env;
        Backend backend;
        const char* reason_part;  // in the reason when no backend fits
    };
    const Case cases[] = {
        {"Xorg session", {":0", "", "x11"}, Backend::x11, ""},
        {"X display without a session type (ssh, a private X server)", {":5", "", ""}, Backend::x11, ""},
        {"Xorg session with a stray Wayland socket", {":0", "wayland-0", "x11"}, Backend::x11, ""},
        {"Wayland session with XWayland", {":0", "wayland-0", "wayland"}, Backend::none, "Wayland session"},
        {"Wayland session without a session type", {":1", "wayland-1", ""}, Backend::none, "wayland-1"},
        {"Wayland session type alone", {"", "", "wayland"}, Backend::none, "Xorg session"},
        {"GNOME Wayland session", {":0", "wayland-0", "wayland", true}, Backend::mutter, ""},
        {"GNOME Wayland session without XWayland", {"", "wayland-0", "wayland", true}, Backend::mutter, ""},
        {"GNOME without a session type", {"", "wayland-0", "", true}, Backend::mutter, ""},
        {"Wayland session of another compositor", {"", "wayland-1", "wayland", false}, Backend::none,
         "neither GNOME nor sway"},
        {"sway session", {"", "wayland-1", "wayland", false, true}, Backend::sway, ""},
        {"sway session with XWayland", {":0", "wayland-1", "wayland", false, true}, Backend::sway, ""},
        {"sway without a session type", {"", "wayland-1", "", false, true}, Backend::sway, ""},
        {"GNOME's bus and a sway socket: GNOME first", {"", "wayland-0", "wayland", true, true}, Backend::mutter, ""},
        {"sway's socket in an Xorg session", {":0", "", "x11", false, true}, Backend::x11, ""},
        {"GNOME's bus in an Xorg session", {":0", "", "x11", true}, Backend::x11, ""},
        {"no graphical session", {"", "", "tty"}, Backend::none, "DISPLAY is not set"},
        {"nothing at all", {"", "", ""}, Backend::none, "DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        const auto choice = choose_desktop(c.env);
        EXPECT_EQ(choice.backend, c.backend) << c.name;
        if (c.backend == Backend::none) EXPECT_NE(choice.reason.find(c.reason_part), std::string::npos) << c.name;
        else EXPECT_TRUE(choice.reason.empty()) << c.name;
    }
}

}  // namespace
}  // namespace vantrel::platform::linux_desktop
