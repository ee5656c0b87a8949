// The desktop backend follows the session the user logged in to, and says
// plainly why when none fits.
#include "platform/linux/desktop_choice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vantrel::platform::linux_desktop {
namespace {

TEST(DesktopChoice, FollowsTheSessionType) {
    // Judged by the reasons checked below, the three strings of DesktopEnvironment are the X
    // display, the Wayland socket and the session type.
    struct Case {
        const char* name;
        DesktopEnvironment env;
        std::vector<std::string> answering;  // Wayland backends whose compositor answers in the session
        const char* backend;                 // "" when none fits
        const char* reason_part;             // in the reason when no backend fits
    };
    // An x11 session type picks x11 even when a compositor would answer. An X display with no
    // Wayland socket and no type also picks x11. A Wayland socket or a wayland type leads to
    // asking mutter, then sway. When no compositor answers, no backend is chosen, even with
    // XWayland's display set.
    const Case cases[] = {
        {"Xorg session", {":0", "", "x11"}, {}, "x11", ""},
        {"X display without a session type (ssh, a private X server)", {":5", "", ""}, {}, "x11", ""},
        {"Xorg session with a stray Wayland socket", {":0", "wayland-0", "x11"}, {}, "x11", ""},
        {"Wayland session with XWayland", {":0", "wayland-0", "wayland"}, {}, "", "Wayland session"},
        {"Wayland session without a session type", {":1", "wayland-1", ""}, {}, "", "wayland-1"},
        {"Wayland session type alone", {"", "", "wayland"}, {}, "", "Xorg session"},
        {"GNOME Wayland session", {":0", "wayland-0", "wayland"}, {"mutter"}, "mutter", ""},
        {"GNOME Wayland session without XWayland", {"", "wayland-0", "wayland"}, {"mutter"}, "mutter", ""},
        {"GNOME without a session type", {"", "wayland-0", ""}, {"mutter"}, "mutter", ""},
        {"Wayland session of another compositor", {"", "wayland-1", "wayland"}, {}, "", "neither GNOME nor sway"},
        {"sway session", {"", "wayland-1", "wayland"}, {"sway"}, "sway", ""},
        {"sway session with XWayland", {":0", "wayland-1", "wayland"}, {"sway"}, "sway", ""},
        {"sway without a session type", {"", "wayland-1", ""}, {"sway"}, "sway", ""},
        {"GNOME's bus and a sway socket: GNOME first", {"", "wayland-0", "wayland"}, {"mutter", "sway"}, "mutter", ""},
        {"sway's socket in an Xorg session", {":0", "", "x11"}, {"sway"}, "x11", ""},
        {"GNOME's bus in an Xorg session", {":0", "", "x11"}, {"mutter"}, "x11", ""},
        {"no graphical session", {"", "", "tty"}, {}, "", "DISPLAY is not set"},
        {"nothing at all", {"", "", ""}, {}, "", "DISPLAY is not set"},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        // This stands in for asking a compositor: only names listed in the case's answering
        // answer.
        env.answers = [&](const DesktopBackend& backend) {
            return std::find(c.answering.begin(), c.answering.end(), backend.name) != c.answering.end();
        };
        const auto choice = choose_desktop(env);
        // An expected backend of "" means no backend may be chosen.
        EXPECT_EQ(choice.backend ? choice.backend->name : "", c.backend) << c.name;
        // The reason is only checked by substring, and it must be empty whenever a backend is
        // chosen.
        if (!choice.backend) EXPECT_NE(choice.reason.find(c.reason_part), std::string::npos) << c.name;
        else EXPECT_TRUE(choice.reason.empty()) << c.name;
    }
}

// The words a user reads when no backend fits, whole.
TEST(DesktopChoice, SaysWhichDesktopsToLogInTo) {
    // Here there is no display, a wayland-1 socket, a wayland type, and no answers, because
    // env.answers is left unset.
    const auto choice = choose_desktop({"", "wayland-1", "wayland"});
    ASSERT_EQ(choice.backend, nullptr);
    EXPECT_EQ(choice.reason,
              "this is a Wayland session (WAYLAND_DISPLAY=wayland-1) whose compositor is neither GNOME nor sway, "
              "which Vantrel cannot extend yet: log in to GNOME, to sway or to an Xorg session");
}

// Asking a compositor can take a second: an Xorg session asks none, and a
// Wayland session stops at the first that answers.
TEST(DesktopChoice, AsksCompositorsOnlyWhileItNeedsTo) {
    struct Case {
        const char* name;
        DesktopEnvironment env;
        std::vector<std::string> answering;
        std::vector<std::string> asked;
    };
    // Xorg asks nobody even though both would answer. An answer from mutter stops the asking, and
    // sway is only asked after mutter has failed.
    const Case cases[] = {
        {"Xorg session", {":0", "", "x11"}, {"mutter", "sway"}, {}},
        {"GNOME answers", {"", "wayland-0", "wayland"}, {"mutter", "sway"}, {"mutter"}},
        {"sway answers", {"", "wayland-1", "wayland"}, {"sway"}, {"mutter", "sway"}},
        {"none answers", {"", "wayland-1", "wayland"}, {}, {"mutter", "sway"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        auto env = c.env;
        // Each ask is recorded in order, so the test checks both which compositors were asked and
        // in what sequence.
        env.answers = [&](const DesktopBackend& backend) {
            asked.emplace_back(backend.name);
            return std::find(c.answering.begin(), c.answering.end(), backend.name) != c.answering.end();
        };
        choose_desktop(env);
        EXPECT_EQ(asked, c.asked) << c.name;
    }
}

TEST(DesktopBackends, FoundByTheirNameAndByTheirDesktopsName) {
    // "gnome" and "GNOME" both find the mutter backend, besides each backend's own name.
    for (auto [asked, found] : {std::pair{"x11", "x11"}, {"mutter", "mutter"}, {"gnome", "mutter"},
                                {"GNOME", "mutter"}, {"sway", "sway"}}) {
        const auto* backend = find_desktop_backend(asked);
        ASSERT_NE(backend, nullptr) << asked;
        EXPECT_EQ(backend->name, found) << asked;
    }
    // An empty name, an unsupported desktop, a display string and a single letter all find
    // nothing.
    for (auto unknown : {"", "kde", ":0", "x"}) EXPECT_EQ(find_desktop_backend(unknown), nullptr) << unknown;
}

}  // namespace
}  // namespace vantrel::platform::linux_desktop
