// What one browser or one machine may hold of the server: deadlines for idle
// and trickling requests, connection caps per address and in all, message
// sizes and pings on the sockets, and running out of descriptors.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <future>
#include <thread>

#include "fixture.hpp"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;

class Limits : public ServerTest {
protected:
    // Deadlines short enough to pass while the test waits, long enough for a prompt client.
    static server::ServerOptions short_deadlines() {
        server::ServerOptions o;
        o.limits.idle = 300ms;
        o.limits.request = 300ms;
        o.limits.response = 2s;
        return o;
    }
    bool served(std::string_view source = "127.0.0.1") {
        try {
            HttpConnection c(port, source);
            return c.exchange(request("GET", "/pair")).status == 200;
        } catch (const std::exception&) {
            return false;  // turned away
        }
    }
};

TEST_F(Limits, ConnectionThatNeverSendsARequestIsClosed) {
    start(short_deadlines());
    HttpConnection silent(port);
    EXPECT_TRUE(silent.closed_by_server());
    EXPECT_TRUE(served());
}

TEST_F(Limits, KeptAliveConnectionIsClosedAfterTheIdleDeadline) {
    start(short_deadlines());
    HttpConnection c(port);
    EXPECT_EQ(c.exchange(request("GET", "/pair")).status, 200);
    EXPECT_EQ(c.exchange(request("GET", "/pair")).status, 200);  // a prompt second request is served
    EXPECT_TRUE(c.closed_by_server());
}

TEST_F(Limits, RequestTricklingInIsCutOffAtItsDeadline) {
    auto options = short_deadlines();
    options.limits.idle = 20s;  // only the request's own deadline can end it
    start(options);
    const struct {
        const char* name;
        std::string start;
    } cases[] = {
        {"header", "GET /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"form body", "POST /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                      "Content-Length: 5000\r\n\r\npin="},
    };
    for (const auto& c : cases) {
        HttpConnection slow(port);
        slow.send(c.start);
        bool cut_off = false;
        // A byte at a time, each well within any idle deadline, never ending.
        for (int i = 0; i < 1000 && !cut_off; ++i) {
            try {
                slow.send("1");
            } catch (const std::exception&) {
                cut_off = true;
            }
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(cut_off || slow.closed_by_server()) << c.name;
    }
    EXPECT_TRUE(served());
}

TEST_F(Limits, OneAddressFloodingLeavesRoomForAnotherAndFreedPlacesServeAgain) {
    server::ServerOptions options;
    options.limits.connections_per_address = 3;
    options.limits.connections = 8;
    start(options);
    std::vector<std::unique_ptr<HttpConnection>> flood;
    for (int i = 0; i < 3; ++i) flood.push_back(std::make_unique<HttpConnection>(port));
    HttpConnection fourth(port);
    EXPECT_TRUE(fourth.closed_by_server());
    EXPECT_TRUE(served("127.0.0.2"));  // a tablet at another address
    flood.pop_back();
    EXPECT_TRUE(eventually([&] { return served(); }));
}

TEST_F(Limits, ServerWideCapHeldByTokenBearersTurnsAwayEveryAddressUntilAPlaceFrees) {
    server::ServerOptions options;
    options.limits.connections_per_address = 8;
    options.limits.connections = 3;
    start(options);
    std::vector<std::unique_ptr<HttpConnection>> held;
    for (auto source : {"127.0.0.1", "127.0.0.1", "127.0.0.2"}) {
        held.push_back(std::make_unique<HttpConnection>(port, source));
        ASSERT_EQ(held.back()->exchange(request("GET", with_token("/"))).status, 200);
    }
    HttpConnection over(port, "127.0.0.3");
    EXPECT_TRUE(over.closed_by_server());
    held.erase(held.begin());
    EXPECT_TRUE(eventually([&] { return served("127.0.0.3"); }));
}

// A few machines holding idle sockets fill every place; the tablet still
// gets in, in the place of the oldest socket that never showed the token,
// and keeps its own however many more come.
TEST_F(Limits, IdleSocketsFillingTheCapMakeRoomForTheTablet) {
    server::ServerOptions options;
    options.limits.connections_per_address = 2;
    options.limits.connections = 4;
    options.limits.idle = 60s;  // only making room can end the idle ones
    options.limits.eviction_grace = 0ms;  // the sockets have been idle for long
    start(options);
    std::vector<std::unique_ptr<HttpConnection>> idle;
    for (auto source : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"})
        idle.push_back(std::make_unique<HttpConnection>(port, source));

    WsClient tablet(port, with_token("/stream"));
    EXPECT_TRUE(idle[0]->closed_by_server());
    for (int i = 0; i < 2; ++i) idle.push_back(std::make_unique<HttpConnection>(port, "127.0.0.4"));
    EXPECT_TRUE(idle[1]->closed_by_server());
    EXPECT_TRUE(idle[2]->closed_by_server());
    tablet.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    EXPECT_TRUE(app->wait_for("streaming-started", 1));
}

// What makes a connection one that is kept when room is made: a request that
// carries the token, or the right PIN; the open pages and refusals do not.
TEST_F(Limits, OnlyConnectionsThatShowedTheTokenOrPinKeepTheirPlaceAtTheCap) {
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const struct {
        const char* name;
        std::string request;
        bool kept;
    } cases[] = {
        {"viewer page with the token", request("GET", with_token("/")), true},
        {"manifest with the token", request("GET", with_token("/manifest.json")), true},
        {"the right PIN", request("POST", "/pair", form, "pin=" + std::string(test_pin)), true},
        {"PIN page", request("GET", "/pair"), false},
        {"icon", request("GET", "/apple-touch-icon.png"), false},
        {"wrong PIN", request("POST", "/pair", form, "pin=000000"), false},
        {"wrong token", request("GET", "/?t=wrong"), false},
        {"socket with a wrong token",
         request("GET", "/stream?t=wrong",
                 "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"),
         false},
    };
    for (const auto& c : cases) {
        // A fresh server each time: the right PIN pairs once.
        if (task) task->cancel();
        port = free_port();
        server::ServerOptions options;
        options.limits.connections = 4;
        options.limits.idle = 60s;
        options.limits.eviction_grace = 0ms;
        start(options);
        HttpConnection first(port);
        first.exchange(c.request);
        std::vector<std::unique_ptr<HttpConnection>> later;
        for (int i = 0; i < 3; ++i) later.push_back(std::make_unique<HttpConnection>(port, "127.0.0.2"));
        // Full: each newcomer takes the place of the oldest that has not shown it may stay.
        HttpConnection newcomer(port, "127.0.0.3");
        if (c.kept) {
            EXPECT_TRUE(later[0]->closed_by_server()) << c.name;
            EXPECT_EQ(first.exchange(request("GET", "/pair")).status, 200) << c.name;
        } else {
            EXPECT_TRUE(first.closed_by_server()) << c.name;
        }
        EXPECT_EQ(newcomer.exchange(request("GET", "/pair")).status, 200) << c.name;
    }
}

// At the cap, a connection whose first request has not come yet (a tablet on
// a slow network) keeps its place for a moment against a flood; a connection
// that asked without the token may make room at once.
TEST_F(Limits, AFreshConnectionIsSparedUntilItAsksWithoutTheTokenOrItsGraceEnds) {
    server::ServerOptions options;
    options.limits.connections = 3;
    options.limits.idle = 60s;
    options.limits.eviction_grace = 3000ms;
    start(options);
    HttpConnection slow_tablet(port, "127.0.0.2");
    HttpConnection asked(port, "127.0.0.3");
    ASSERT_EQ(asked.exchange(request("GET", "/pair")).status, 200);
    HttpConnection fresh(port, "127.0.0.4");
    // Full: the one that asked without the token makes room, the fresh ones stay.
    HttpConnection first_flood(port, "127.0.0.5");
    EXPECT_TRUE(asked.closed_by_server());
    HttpConnection second_flood(port, "127.0.0.6");
    EXPECT_TRUE(second_flood.closed_by_server()) << "no place may be taken yet";
    // The slow tablet's request arrives within its grace and is served.
    EXPECT_EQ(slow_tablet.exchange(request("GET", with_token("/"))).status, 200);
    // Once the grace has passed, the silent ones make room, the oldest first.
    std::this_thread::sleep_for(3100ms);
    HttpConnection late(port, "127.0.0.7");
    EXPECT_TRUE(fresh.closed_by_server());
    EXPECT_EQ(slow_tablet.exchange(request("GET", "/pair")).status, 200);
    EXPECT_EQ(late.exchange(request("GET", "/pair")).status, 200);
}

// One address opening connections faster than a browser ever does is slowed
// down; others are not, and the address gets in again a moment later.
TEST_F(Limits, NewConnectionsFromOneAddressAreRateLimited) {
    server::ServerOptions options;
    options.limits.new_connections_per_second = 2;
    start(options);
    // Ten connections at once, then a request on each.
    std::vector<std::unique_ptr<HttpConnection>> burst;
    for (int i = 0; i < 10; ++i) burst.push_back(std::make_unique<HttpConnection>(port, "127.0.0.2"));
    int served_in_burst = 0;
    for (auto& c : burst) {
        try {
            if (c->exchange(request("GET", "/pair")).status == 200) ++served_in_burst;
        } catch (const std::exception&) {
            // turned away
        }
    }
    EXPECT_GE(served_in_burst, 2);
    EXPECT_LE(served_in_burst, 6) << "ten connections in a moment were served";
    EXPECT_TRUE(served("127.0.0.3")) << "another address was slowed down too";
    EXPECT_TRUE(eventually([&] { return served("127.0.0.2"); }));
}

TEST_F(Limits, UpgradedSocketsKeepTheirPlace) {
    server::ServerOptions options;
    options.limits.connections_per_address = 2;
    start(options);
    WsClient a(port, with_token("/stream"));
    WsClient b(port, with_token("/audio"));
    HttpConnection third(port);
    EXPECT_TRUE(third.closed_by_server());
}

TEST_F(Limits, StreamMessagesBeyondTheirLimitEndTheConnection) {
    screen->set_bounds(7, platform::Rect{0, 0, 1280, 800});
    start();
    const std::size_t limit = server::ServerLimits{}.stream_message_max;
    auto padded = [](std::size_t size) {
        const std::string head = R"({"type":"zoom","pad":")", tail = R"("})";
        return head + std::string(size - head.size() - tail.size(), 'a') + tail;
    };
    WsClient v(port, with_token("/stream"));
    v.send_text(R"({"type":"hello","vw":1280,"vh":800})");
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    v.send_text(padded(limit));  // the largest message read: ignored as unknown, the socket stays
    v.send_text(R"({"type":"move","x":1,"y":2})");
    EXPECT_TRUE(eventually([&] { return events->posted().size() == 1; }));

    v.send_text(padded(limit + 1));
    while (v.read()) {
    }
    EXPECT_TRUE(v.ended());
    EXPECT_TRUE(eventually([&] { return client_count->load() == 0; }));
}

TEST_F(Limits, AudioSocketEndsOnAMessageBeyondItsSmallLimit) {
    start();
    const std::size_t limit = server::ServerLimits{}.audio_message_max;
    WsClient l(port, with_token("/audio"));
    ASSERT_TRUE(l.read());  // the header
    l.send_binary(std::string(limit, 'x'));
    ASSERT_TRUE(eventually([&] { return audio.first.receiver_count() == 2; }));
    audio.first.send(std::make_shared<const Bytes>(8, 1));
    auto chunk = l.read();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->data.size(), 8u);

    l.send_binary(std::string(limit + 1, 'x'));
    while (l.read()) {
    }
    EXPECT_TRUE(l.ended());
    EXPECT_TRUE(eventually([&] { return audio.first.receiver_count() == 1; }));
}

TEST_F(Limits, ViewerThatStopsAnsweringIsDroppedAndCountedOut) {
    server::ServerOptions options;
    options.limits.socket_silence = 400ms;
    start(options);
    WsClient gone(port, with_token("/stream"));  // never reads again, so never answers a ping
    ASSERT_TRUE(app->wait_for("clients", 1));
    EXPECT_TRUE(app->wait_for("clients", 2));
    EXPECT_EQ(app->payloads("clients"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(client_count->load(), 0u);
}

TEST_F(Limits, ListenerThatStopsAnsweringIsDropped) {
    server::ServerOptions options;
    options.limits.socket_silence = 400ms;
    start(options);
    WsClient gone(port, with_token("/audio"));
    ASSERT_TRUE(eventually([&] { return audio.first.receiver_count() == 2; }));
    EXPECT_TRUE(eventually([&] { return audio.first.receiver_count() == 1; }));
}

TEST_F(Limits, ViewerThatAnswersPingsStaysThroughManySilences) {
    server::ServerOptions options;
    options.limits.socket_silence = 300ms;
    start(options);
    WsClient viewer(port, with_token("/stream"));
    WsClient listener(port, with_token("/audio"));
    ASSERT_TRUE(app->wait_for("clients", 1));
    // Both read at the same time: each answers the pings on its own socket.
    auto listener_kept = std::async(std::launch::async, [&] { return listener.stays_open(2s); });
    EXPECT_TRUE(viewer.stays_open(2s));
    EXPECT_TRUE(listener_kept.get());
}

// Takes every descriptor the process may open, except those it gives back.
class DescriptorHog {
public:
    DescriptorHog() {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit low = old_;
        low.rlim_cur = std::min<rlim_t>(old_.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        top_up();
    }
    // Takes again what the server's threads freed meanwhile (connections of
    // earlier tests still closing).
    void top_up() {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fds_.push_back(fd);
    }
    ~DescriptorHog() {
        for (int fd : fds_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &old_);
    }
    void give_back_one() {
        ::close(fds_.back());
        fds_.pop_back();
    }

private:
    rlimit old_{};
    std::vector<int> fds_;
};

TEST_F(Limits, OutOfDescriptorsTheWaitingConnectionIsTurnedAwayAndServingResumesLater) {
    start();
    // The client's descriptor first: once the hog has the rest, the server can take none.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    {
        DescriptorHog hog;
        std::this_thread::sleep_for(200ms);  // let what earlier tests left finish closing
        hog.top_up();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        const std::string req = request("GET", "/pair");
        ASSERT_EQ(::send(client, req.data(), req.size(), MSG_NOSIGNAL), ssize_t(req.size()));
        // Waiting in the backlog forever would be the server spinning on accept.
        pollfd p{client, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20'000), 1) << "the connection was left waiting";
        // Turned away unanswered; should a descriptor of the server's own have
        // come free in between, a proper answer is as good: never left waiting.
        char answer[16] = {};
        const auto got = ::recv(client, answer, sizeof answer - 1, 0);
        if (got > 0) {
            EXPECT_EQ(std::string(answer, 9), "HTTP/1.1 ") << "neither turned away nor answered";
        }
    }
    ::close(client);
    // Serving resumes once descriptors are free again (the server may still
    // be taking its spare back first).
    EXPECT_TRUE(eventually([&] { return served(); }));
    EXPECT_TRUE(eventually([&] { return served("127.0.0.2"); }));
}

}  // namespace
}  // namespace vantrel::testing
