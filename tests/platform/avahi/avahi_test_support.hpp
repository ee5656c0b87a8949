// Helpers for tests against the real avahi-daemon of the "avahi" fixture:
// announcing services with avahi-publish, running the avahi tools, waiting.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::testing_avahi {

// Generous: probing takes about a second, a loaded machine may take longer.
inline constexpr auto patience = std::chrono::seconds(30);

// Polls until the condition holds; false when it never did within `patience`.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// One service announced by `avahi-publish -s` for as long as this lives.
class Publisher {
public:
    Publisher(const std::string& name, const std::string& type, int port = 9)
        : Publisher({"-s", name, type, std::to_string(port)}) {}
    // avahi-publish with the given arguments (e.g. "-a", "-R", name, address).
    explicit Publisher(std::vector<std::string> args) {
        args.insert(args.begin(), "avahi-publish");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its chatter would mix with what the tests check on standard error.
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "avahi-publish", &quiet, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&quiet);
        EXPECT_GT(pid_, 0) << "cannot run avahi-publish";
    }
    ~Publisher() { stop(); }
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // Ends the announcement: the daemon withdraws the service with goodbyes.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Standard output of a shell command.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}

inline std::string fixture_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs the fixture's service script with an action (daemon-stop, daemon-start).
inline int service_script(const std::string& action) {
    const std::string script = fixture_env("VANTREL_AVAHI_SCRIPT");
    const std::string dir = fixture_env("VANTREL_AVAHI_DIR");
    if (script.empty() || dir.empty()) return -1;
    return std::system(("'" + script + "' " + action + " '" + dir + "'").c_str());
}

}  // namespace vantrel::testing_avahi
