// sway's IPC as a hostile peer could speak it: oversized, silent, garbled or
// cut-short replies end in a reason instead of a hang or a huge allocation;
// what is read from replies (outputs, failures, windows) and what may go
// into a command.
#include "platform/linux/sway/sway_ipc.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace vantrel::platform::sway {
namespace {

using namespace std::chrono_literals;

// Builds the 14-byte reply header that ipc_request reads: 6 magic bytes, then the length and the
// type as raw uint32 bytes in host order. A wrong magic is passed in to test rejection.
std::string header(std::uint32_t length, std::uint32_t type, const char* magic = "i3-ipc") {
    std::string h(magic, 6);
    h.append(reinterpret_cast<const char*>(&length), 4);
    h.append(reinterpret_cast<const char*>(&type), 4);
    return h;
}

// A one-connection IPC server in a private folder that answers with the given bytes.
class FakeSway {
public:
    // answer: what to write after reading the request's header; close_after: hang up then (else stay silent).
    FakeSway(std::string answer, bool close_after) {
        // mkdtemp fills in the XXXXXX in place, so each FakeSway gets its own folder and socket
        // path and cases never share a socket.
        char folder[] = "/tmp/vantrel-sway-ipc.XXXXXX";
        if (!mkdtemp(folder)) throw std::runtime_error("mkdtemp");
        folder_ = folder;
        path_ = folder_ + "/ipc.sock";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path_.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0)
            throw std::runtime_error("bind");
        // answer is moved into the thread, so the server owns its bytes for as long as it runs.
        server_ = std::thread([this, answer = std::move(answer), close_after] {
            // Blocks until the client connects. If accept fails, for example after the
            // destructor's shutdown, the thread ends without answering.
            const int peer = accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            char head[14];
            std::size_t got = 0;
            // Only the request's 14-byte header is read, which is enough because every request
            // here has an empty payload. A client that closes early ends the loop.
            while (got < sizeof head) {
                const ssize_t n = read(peer, head + got, sizeof head - got);
                if (n <= 0) break;
                got += std::size_t(n);
            }
            // An empty answer writes nothing, which gives the silent-server case.
            if (!answer.empty()) (void)!write(peer, answer.data(), answer.size());
            // Holding the connection open without writing makes the client's own timeout the only
            // way out, which gives the "in time" reasons.
            if (!close_after) {
                char byte;
                (void)!read(peer, &byte, 1);  // until the client gives up and closes
            }
            close(peer);
        });
    }
    ~FakeSway() {
        // shutdown on the listener makes a still-blocked accept return, so join cannot wait
        // forever. The thread must be joined before the socket is closed and its folder removed.
        shutdown(listener_, SHUT_RDWR);
        server_.join();
        close(listener_);
        std::filesystem::remove_all(folder_);
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
    int listener_ = -1;
    std::thread server_;
};

TEST(SwayIpc, BadRepliesEndInAReason) {
    struct Case {
        const char* name;
        std::string answer;
        bool close_after;
        const char* reason_part;
    };
    // Two bytes, which matches the length of 2 in the headers that carry it.
    const std::string outputs = "[]";
    // For the oversized reply the server stays silent, so the refusal must come from the declared
    // length alone, before any payload arrives. The half header is the 6 magic bytes plus one
    // length byte. The cut-short payload declares 100 bytes, sends 2, then hangs up. Type 0
    // differs from the type 3 that the good reply carries.
    const Case cases[] = {
        {"a reply larger than accepted", header(max_reply_bytes + 1, 3), false, "larger than accepted"},
        {"no answer at all", "", false, "in time"},
        {"half a header, then silence", header(2, 3).substr(0, 7), false, "in time"},
        {"a payload cut short", header(100, 3) + "[]", true, "closed"},
        {"another message type", header(2, 0) + outputs, true, "another IPC message type"},
        {"no i3-ipc magic", header(2, 3, "xx-ipc") + outputs, true, "header"},
    };
    for (const auto& c : cases) {
        FakeSway fake(c.answer, c.close_after);
        // The 300 ms limit keeps the silent cases short.
        auto reply = ipc_request(fake.path(), IpcMessage::get_outputs, "", 300ms);
        ASSERT_FALSE(reply.has_value()) << c.name;
        // Only part of the reason is checked, so it may carry more detail.
        EXPECT_NE(reply.error().find(c.reason_part), std::string::npos) << c.name << ": " << reply.error();
    }
}

TEST(SwayIpc, AGoodReplyGivesItsPayload) {
    const std::string payload = R"([{"name":"HEADLESS-1","active":true,"rect":{"x":0,"y":0,"width":1280,"height":800}}])";
    // The declared length equals the payload size exactly, and the server closes after answering.
    FakeSway fake(header(std::uint32_t(payload.size()), 3) + payload, true);
    auto reply = ipc_request(fake.path(), IpcMessage::get_outputs, "");
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // parse_outputs takes name, active and the rect's size from each list entry.
    auto outputs = parse_outputs(*reply);
    ASSERT_TRUE(outputs.has_value());
    ASSERT_EQ(outputs->size(), 1u);
    EXPECT_EQ((*outputs)[0].name, "HEADLESS-1");
    EXPECT_TRUE((*outputs)[0].active);
    EXPECT_EQ((*outputs)[0].width, 1280);
}

TEST(SwayIpc, NoSocketIsAReason) {
    // Covers an empty path, a missing socket, and a 200-byte path longer than the 108 bytes a
    // Linux sun_path holds. Each must fail rather than hang.
    for (const std::string& path : {std::string(), std::string("/nonexistent/vantrel/sway.sock"), std::string(200, 'x')}) {
        auto reply = ipc_request(path, IpcMessage::get_outputs, "", 300ms);
        EXPECT_FALSE(reply.has_value()) << path;
    }
}

TEST(SwayIpc, CommandRepliesTellTheFirstFailure) {
    struct Case {
        const char* reply;
        std::optional<std::string> failure;
    };
    // With every entry successful there is no failure. Otherwise the first failing entry's error
    // is given, or a generic reason when it has none. A non-list reply and non-JSON each have
    // their own reason.
    const Case cases[] = {
        {R"([{"success":true}])", std::nullopt},
        {R"([{"success":true},{"success":true}])", std::nullopt},
        {R"([{"success":true},{"success":false,"error":"Unknown output"}])", "Unknown output"},
        {R"([{"success":false}])", "a sway command failed"},
        {R"({"success":true})", "sway's command reply is not a list"},
        {R"(not json)", "sway's reply is not JSON: syntax error"},
    };
    for (const auto& c : cases) {
        auto failure = command_failure(c.reply);
        EXPECT_EQ(failure.has_value(), c.failure.has_value()) << c.reply;
        if (failure && c.failure) {
            // Only the expected prefix is compared, so anything after it, such as parser detail,
            // may vary.
            EXPECT_EQ(failure->substr(0, c.failure->size()), *c.failure) << c.reply;
        }
    }
}

TEST(SwayIpc, WindowsOfOneOutputAreItsLeavesTiledAndFloating) {
    // HEADLESS-2 holds container 20 with children 21 and 22, plus floating container 23. Only
    // childless containers count, so 20 is left out, and tiled windows come before floating ones.
    const std::string tree = R"({"type":"root","nodes":[
      {"type":"output","name":"HEADLESS-1","nodes":[{"type":"workspace","name":"1","nodes":[{"type":"con","id":10,"nodes":[]}]}]},
      {"type":"output","name":"HEADLESS-2","nodes":[{"type":"workspace","name":"2",
        "nodes":[{"type":"con","id":20,"nodes":[{"type":"con","id":21,"nodes":[]},{"type":"con","id":22,"nodes":[]}]}],
        "floating_nodes":[{"type":"floating_con","id":23,"nodes":[]}]}]}]})";
    auto windows = windows_on_output(tree, "HEADLESS-2");
    ASSERT_TRUE(windows.has_value()) << windows.error();
    EXPECT_EQ(*windows, (std::vector<std::int64_t>{21, 22, 23}));
    // An output not in the tree gives an empty list, not an error.
    EXPECT_EQ(*windows_on_output(tree, "HEADLESS-3"), std::vector<std::int64_t>{});
}

TEST(SwayIpc, OnlyPlainNamesGoIntoCommands) {
    // Letters, digits, '-' and '_' pass. Separators, spaces, quotes, commas and newlines would
    // split or alter a command and are refused.
    for (const char* name : {"HEADLESS-1", "DP-2", "eDP_1"}) EXPECT_TRUE(is_plain_name(name)) << name;
    for (const char* name : {"", "a;exec rm", "a b", "a\"b", "HEADLESS-1,", "x\n"})
        EXPECT_FALSE(is_plain_name(name)) << name;
    // Names that the compositor reads as command words change what a command does.
    for (const char* name : {"to", "next", "prev", "current", "back_and_forth", "number", "next_on_output",
                             "prev_on_output", "Next", "TO"})
        EXPECT_FALSE(is_plain_name(name)) << name;
    // Names that only begin with a command word, or that are plain numbers, still pass. Command
    // words are refused in any case, as "Next" and "TO" show.
    for (const char* name : {"tools", "nextcloud", "2", "vantrel-parked-HEADLESS-2"})
        EXPECT_TRUE(is_plain_name(name)) << name;
    // A 65-character name is refused, while the 25-character parked name above passes.
    EXPECT_FALSE(is_plain_name(std::string(65, 'a')));
}

}  // namespace
}  // namespace vantrel::platform::sway
