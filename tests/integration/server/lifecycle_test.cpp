// The listener's life: one bind attempt with its error line, and a cancel
// that closes the listener but no connection already open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <boost/asio/ip/tcp.hpp>

#include "fixture.hpp"

namespace vantrel::testing {
namespace {

// Sends standard error to a file while alive.
class CapturedStderr {
public:
    CapturedStderr() : path_(::testing::TempDir() + "/server_stderr_" + std::to_string(::getpid())) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~CapturedStderr() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::remove(path_.c_str());
    }
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string path_;
    int saved_ = -1;
};

using ServerLife = ServerTest;

TEST_F(ServerLife, PortInUseGivesOneErrorLine) {
    boost::asio::io_context other;
    // Another program listening on all interfaces, address reuse or not.
    boost::asio::ip::tcp::acceptor taken(other);
    taken.open(boost::asio::ip::tcp::v4());
    taken.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true));
    taken.bind({boost::asio::ip::tcp::v4(), port});
    taken.listen();

    CapturedStderr err;
    task = server::start_server(io.get_executor(), inputs());
    const std::string expected =
        "server error: could not bind port " + std::to_string(port) + ": Address already in use\n";
    EXPECT_TRUE(eventually([&] { return err.text() == expected; })) << err.text();
}

// Loopback aliases stand in for the computer's networks.
TEST_F(ServerLife, ChosenAddressesAreTheOnlyOnesListenedOn) {
    auto in = inputs();
    in.listen_addresses = {boost::asio::ip::make_address_v4("127.0.0.9"), boost::asio::ip::address_v4::loopback()};
    start(std::move(in));
    const struct {
        const char* address;
        bool reached;
    } cases[] = {{"127.0.0.9", true}, {"127.0.0.1", true}, {"127.0.0.10", false}, {"127.1.0.1", false}};
    for (const auto& c : cases) EXPECT_EQ(port_accepts(port, c.address), c.reached) << c.address;
}

TEST_F(ServerLife, ChosenAddressThatIsNotTheComputersFailsTheWholeStart) {
    auto in = inputs();
    // A documentation address no interface holds here; nothing is sent to it.
    in.listen_addresses = {boost::asio::ip::address_v4::loopback(), boost::asio::ip::make_address_v4("192.0.2.1")};
    CapturedStderr err;
    task = server::start_server(io.get_executor(), std::move(in));
    const std::string expected = "server error: could not bind port " + std::to_string(port) +
                                 " on 192.0.2.1: Cannot assign requested address\n";
    EXPECT_TRUE(eventually([&] { return err.text() == expected; })) << err.text();
    EXPECT_FALSE(port_accepts(port)) << "loopback was left listening alone";
}

TEST_F(ServerLife, SecondServerBindsAgainAfterCancelDespiteClosedConnections) {
    start();
    // The server closes these connections first, so their ends wait in TIME_WAIT.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http(port, "GET", "/pair", "Connection: close\r\n").status, 200);
    task->cancel();
    ASSERT_FALSE(port_accepts(port)) << "the port is still taken when cancel() has returned";
    // The old connections' TIME_WAIT does not stop the next session's bind.
    CapturedStderr err;
    start();
    EXPECT_EQ(http(port, "GET", "/pair").status, 200);
    EXPECT_EQ(err.text(), "");
}

TEST_F(ServerLife, CancelClosesTheListenerButNotAnOpenSocket) {
    start();
    WsClient viewer(port, with_token("/stream"));
    viewer.send_text(R"({"type":"hello","vw":1024,"vh":768})");
    ASSERT_TRUE(app->wait_for("streaming-started", 1));
    HttpConnection kept(port);
    EXPECT_EQ(kept.exchange(request("GET", "/pair")).status, 200);  // accepted before the cancel

    task->cancel();
    ASSERT_FALSE(port_accepts(port)) << "the listener stayed open";

    // The socket opened before still carries frames both ways...
    auto tx = frame_sender();
    ASSERT_TRUE(tx);
    tx->send(Frame{nullptr, 5, 6, 1024, 768, true});
    auto cursor = viewer.read();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->data, R"({"x":5,"y":6,"visible":true,"w":1024,"h":768})");
    // ...and an accepted HTTP connection is still served.
    EXPECT_EQ(kept.exchange(request("GET", "/pair")).status, 200);
    EXPECT_EQ(client_count->load(), 1u);
}

}  // namespace
}  // namespace vantrel::testing
