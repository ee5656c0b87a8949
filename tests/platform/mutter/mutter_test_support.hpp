// Helpers for tests on the fixture's headless GNOME session: joining it (its
// bus, PipeWire and Wayland display), GNOME's own view of the monitors, and
// the Wayland test window as a child process whose event log is read back.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../fixture_session.hpp"

// The parent's environment, copied into the child's after GDK_BACKEND is set.
extern char** environ;

namespace vantrel::mutter_test {

// Takes the fixture's session variables (from VANTREL_MUTTER_ENV_FILE) into this process.
inline void join_fixture_session() { fixture_session::join("VANTREL_MUTTER_ENV_FILE", "mutter"); }

// Polls every 10 ms until the limit, then checks once more after it, so a condition that turns
// true right at the end still counts.
inline bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ok();
}

// connector is that of the first monitor in a logical monitor; width and height stay 0 when none
// of its modes is marked current.
struct MonitorSeen {
    std::string connector;
    int x = 0, y = 0, width = 0, height = 0;
};

// The logical monitors GNOME shows now, with the current mode of each.
inline std::vector<MonitorSeen> gnome_monitors() {
    GError* error = nullptr;
    // Throws rather than returning an empty list, so a missing bus is not taken for a desktop
    // without monitors.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string text = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("no session bus: " + text);
    }
    GVariant* state = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                                                  "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Drops only this function's reference to the shared session connection.
    g_object_unref(bus);
    if (!state) {
        std::string text = error ? error->message : "?";
        g_clear_error(&error);
        throw std::runtime_error("GetCurrentState: " + text);
    }
    // (u a((ssss) a(siiddada{sv}) a{sv}) a(iiduba(ssss)a{sv}) a{sv})
    std::vector<std::pair<std::string, std::pair<int, int>>> sizes;
    // First pass: the current mode size of each physical monitor, keyed by connector, for the
    // logical monitors read after it.
    GVariant* monitors = g_variant_get_child_value(state, 1);
    for (gsize i = 0; i < g_variant_n_children(monitors); ++i) {
        GVariant* monitor = g_variant_get_child_value(monitors, i);
        const gchar* connector = nullptr;
        GVariant* spec = g_variant_get_child_value(monitor, 0);
        // "&s" borrows the string from spec, so it is copied into name before spec is unreffed.
        g_variant_get_child(spec, 0, "&s", &connector);
        std::string name = connector ? connector : "";
        GVariant* modes = g_variant_get_child_value(monitor, 1);
        for (gsize m = 0; m < g_variant_n_children(modes); ++m) {
            GVariant* mode = g_variant_get_child_value(modes, m);
            gint32 w = 0, h = 0;
            // In a mode (siiddada{sv}), child 1 is the width, 2 the height and 6 the property
            // dictionary.
            g_variant_get_child(mode, 1, "i", &w);
            g_variant_get_child(mode, 2, "i", &h);
            GVariant* props = g_variant_get_child_value(mode, 6);
            gboolean current = FALSE;
            // Only a mode whose is-current is true is kept; a monitor without one gets no size
            // entry.
            if (g_variant_lookup(props, "is-current", "b", &current) && current) sizes.push_back({name, {w, h}});
            g_variant_unref(props);
            g_variant_unref(mode);
        }
        g_variant_unref(modes);
        g_variant_unref(spec);
        g_variant_unref(monitor);
    }
    g_variant_unref(monitors);

    std::vector<MonitorSeen> out;
    // Second pass over the logical monitors (iiduba(ssss)a{sv}): child 0 is x, 1 is y and 5 the
    // monitors shown in it.
    GVariant* logical = g_variant_get_child_value(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logical); ++i) {
        GVariant* entry = g_variant_get_child_value(logical, i);
        gint32 x = 0, y = 0;
        g_variant_get_child(entry, 0, "i", &x);
        g_variant_get_child(entry, 1, "i", &y);
        GVariant* members = g_variant_get_child_value(entry, 5);
        // A logical monitor with no member is left out; when it has several, only the first one's
        // connector and size are used.
        if (g_variant_n_children(members) > 0) {
            const gchar* connector = nullptr;
            GVariant* first = g_variant_get_child_value(members, 0);
            g_variant_get_child(first, 0, "&s", &connector);
            MonitorSeen seen{connector ? connector : "", x, y, 0, 0};
            for (auto& [name, size] : sizes)
                if (name == seen.connector) seen.width = size.first, seen.height = size.second;
            out.push_back(seen);
            g_variant_unref(first);
        }
        g_variant_unref(members);
        g_variant_unref(entry);
    }
    g_variant_unref(logical);
    g_variant_unref(state);
    return out;
}

// The test window (wayland_test_client) in a process of its own; its event
// lines are collected as they come. GTK draws it as a Wayland client, or with
// gdk_backend "x11" as an X11 client of Xwayland; on the newest monitor, or
// on the one of monitor_size ("800x600") when given.
class TestClient {
public:
    // Starts the program named by VANTREL_WAYLAND_TEST_CLIENT with its stdout on a pipe; with no
    // monitor_size, argv ends after the colour.
    explicit TestClient(const std::string& colour, const std::string& gdk_backend = "wayland",
                        const std::string& monitor_size = "") {
        const char* program = std::getenv("VANTREL_WAYLAND_TEST_CLIENT");
        if (!program) throw std::runtime_error("VANTREL_WAYLAND_TEST_CLIENT is not set");
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout becomes the write end and its copy of the read end is closed, so the
        // pipe reaches end of file once the child is gone.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string arg = colour, size = monitor_size;
        char* argv[] = {const_cast<char*>(program), arg.data(), size.empty() ? nullptr : size.data(), nullptr};
        std::vector<std::string> variables{"GDK_BACKEND=" + gdk_backend};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("GDK_BACKEND=")) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        int rc = posix_spawn(&pid_, program, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end must be closed, or read would never return 0 and joining reader_
        // would hang.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error(std::string("cannot start ") + program);
        }
        reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
    }
    // The reader thread ends on end of file after the child is killed and reaped, so it is joined
    // last.
    ~TestClient() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        reader_.join();
    }

    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // Lines starting with one of the prefixes, in order.
    std::vector<std::string> lines_of(std::initializer_list<std::string> prefixes) {
        // A line matching two of the prefixes is added twice.
        std::vector<std::string> out;
        for (auto& line : lines())
            for (auto& p : prefixes)
                if (line.starts_with(p)) out.push_back(line);
        return out;
    }
    // Whole-line match; a line that merely starts with line does not count.
    bool has(const std::string& line) {
        for (auto& l : lines())
            if (l == line) return true;
        return false;
    }
    // Lines read after this call are still collected.
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    // Reads can split or join lines, so bytes are kept until a newline; a last part without one is
    // dropped at end of file, and a failed read ends reading too.
    void read_lines(int fd) {
        std::string pending;
        char buffer[512];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, std::size_t(n));
            std::size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                // Locked per finished line, so lines() never sees half of one.
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, eol));
                pending.erase(0, eol + 1);
            }
        }
        close(fd);
    }

    pid_t pid_ = -1;
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread reader_;
};

}  // namespace vantrel::mutter_test
