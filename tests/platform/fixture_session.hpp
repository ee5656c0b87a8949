// Joining the desktop session a CTest fixture started (headless GNOME, sway):
// its script writes NAME=value lines to a file whose path the test gets in
// an environment variable; they become this process's environment, so the
// backend and the test windows it starts reach that session.
#pragma once

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vantrel::fixture_session {

inline void join(const char* variable, const char* fixture) {
    const char* path = std::getenv(variable);
    if (!path)
        throw std::runtime_error(std::string(variable) + " is not set: run through ctest (fixture " + fixture + ")");
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(std::string("no session recorded in ") + path + ": the " + fixture +
                                 " fixture did not start");
    std::string line;
    int taken = 0;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        ++taken;
    }
    if (taken == 0) throw std::runtime_error(std::string("empty session file ") + path);
}

}  // namespace vantrel::fixture_session
