// Marks what this process leaves in a shared server (a virtual monitor, a
// sound sink) with its owner, so that a later run can tell what a process that
// died without cleaning up left behind.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string>

namespace vantrel::platform::linux_owner {

// "HOST/PIDNS/PID". A process number means something only on the same
// machine and in the same process namespace (another container may use the
// same X or sound server).
inline std::string pid_namespace() {
    std::error_code ec;
    const std::string link = std::filesystem::read_symlink("/proc/self/ns/pid", ec).string();  // "pid:[4026531836]"
    const auto open = link.find('['), close = link.find(']');
    if (ec || open == std::string::npos || close == std::string::npos || close < open) return {};
    return link.substr(open + 1, close - open - 1);
}

inline std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

inline std::string owner_tag() { return host_name() + "/" + pid_namespace() + "/" + std::to_string(::getpid()); }

// True only when the tag names a process of this machine and namespace that no
// longer runs; anything else (unreadable, foreign, alive, this process) is kept.
inline bool owner_is_gone(const std::string& tag) {
    const std::string here = host_name() + "/" + pid_namespace() + "/";
    if (host_name().empty() || pid_namespace().empty() || !tag.starts_with(here)) return false;
    pid_t pid = 0;
    const char* first = tag.data() + here.size();
    const char* last = tag.data() + tag.size();
    const auto [end, ec] = std::from_chars(first, last, pid);
    if (ec != std::errc() || end != last || pid <= 0 || pid == ::getpid()) return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

}  // namespace vantrel::platform::linux_owner
