#include "server/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/host_check.hpp"
#include "server/http_session.hpp"
#include "server/server_state.hpp"

namespace vantrel::server {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
constexpr int listen_backlog = 128;

void close_on_exec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// A descriptor held in reserve: when the process runs out, giving it up for
// a moment lets the listener take the waiting connection and close it, so the
// backlog drains instead of waking the accept loop again and again.
class SpareDescriptor {
public:
    SpareDescriptor() { reopen(); }
    ~SpareDescriptor() { release(); }
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;
    void reopen() {
        if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The listening sockets, and whether the session has cancelled them or one
// of them has failed; touched only on the listener's strand.
struct Listener {
    explicit Listener(asio::any_io_executor ex) : executor(ex), strand(asio::make_strand(ex)) {}
    asio::any_io_executor executor;
    asio::strand<asio::any_io_executor> strand;
    std::vector<tcp::acceptor> acceptors;  // filled once, before the first accept
    SpareDescriptor spare;
    bool cancelled = false;
    bool failed = false;

    void close() {
        boost::system::error_code ignored;
        for (auto& acceptor : acceptors) acceptor.close(ignored);
    }
};

// Listens on every address or on none.
std::optional<std::string> open_listeners(Listener& l, const std::vector<asio::ip::address_v4>& addresses,
                                          std::uint16_t port) {
    const std::vector<asio::ip::address_v4> every_interface{asio::ip::address_v4::any()};
    for (const auto& address : addresses.empty() ? every_interface : addresses) {
        auto& acceptor = l.acceptors.emplace_back(l.strand);
        boost::system::error_code ec;
        const tcp::endpoint endpoint(address, port);
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) close_on_exec(acceptor.native_handle());
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(listen_backlog, ec);
        if (!ec) continue;
        l.close();
        // An address of the connection's own choosing may have gone with its cable.
        const std::string where = addresses.empty() ? "" : " on " + address.to_string();
        return "could not bind port " + std::to_string(port) + where + ": " + ec.message();
    }
    return std::nullopt;
}

bool out_of_descriptors(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

// Accept failures that pass: a connection reset before it was taken, or the
// process briefly out of descriptors or memory.
bool passing(const boost::system::error_code& ec) {
    return ec == asio::error::connection_aborted || out_of_descriptors(ec) || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory;
}

// Out of descriptors: turns the waiting connection away with the spare one.
// False when there was no spare to give up.
bool shed_waiting_connection(Listener& l, tcp::acceptor& acceptor) {
    if (!l.spare.held()) return false;
    l.spare.release();
    const int fd = ::accept(acceptor.native_handle(), nullptr, nullptr);
    if (fd >= 0) ::close(fd);
    l.spare.reopen();
    return true;
}

// Serves the connection unless its address is at its cap, or the server is
// and no connection there can make room; a refused one is closed at once.
void admit(tcp::socket socket, const ServerState& state) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    auto stream = std::make_shared<boost::beast::tcp_stream>(std::move(socket));
    auto lease = state.connections->admit(peer.address(), connection_closer(stream));
    if (!lease) return;
    close_on_exec(stream->socket().native_handle());
    auto ex = stream->get_executor();
    asio::co_spawn(ex, serve_connection(std::move(stream), state, std::move(*lease)), asio::detached);
}

// Serves every connection of one listening socket on a task of its own.
// Returns a failure text, or nothing once cancelled or another one failed.
asio::awaitable<std::optional<std::string>> accept_loop(std::shared_ptr<Listener> l, tcp::acceptor& acceptor,
                                                        ServerState state) {
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(l->executor), tuple_awaitable);
        if (l->cancelled || l->failed) co_return std::nullopt;
        if (ec) {
            if (!passing(ec)) {
                // The server fails as a whole, as it would with one listener.
                l->failed = true;
                l->close();
                co_return ec.message();
            }
            if (out_of_descriptors(ec) && shed_waiting_connection(*l, acceptor)) continue;
            l->spare.reopen();
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(tuple_awaitable);
            continue;
        }
        admit(std::move(socket), state);
    }
}

void report(const std::string& failure) {
    const std::string line = "server error: " + failure + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The end of a server task: its failure, if any, on standard error.
void report_end(std::exception_ptr error, std::optional<std::string> failure) {
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
    }
    if (failure) report(*failure);
}

// Binds once on every address, then accepts on each. Returns a failure text,
// or nothing once cancelled.
asio::awaitable<std::optional<std::string>> run(std::shared_ptr<Listener> l, ServerState state) {
    if (l->cancelled) co_return std::nullopt;
    if (auto failure = open_listeners(*l, state.inputs->listen_addresses, state.inputs->port)) co_return failure;
    for (std::size_t i = 1; i < l->acceptors.size(); ++i)
        asio::co_spawn(l->strand, accept_loop(l, l->acceptors[i], state), report_end);
    co_return co_await accept_loop(l, l->acceptors.front(), state);
}

class RunningServer final : public ServerTask {
public:
    explicit RunningServer(std::shared_ptr<Listener> l) : listener_(std::move(l)) {}
    // Returns once the port is released, so that a session started right
    // after this one can bind it again.
    void cancel() override {
        auto close = [l = listener_] {
            l->cancelled = true;
            l->close();
        };
        if (listener_->strand.running_in_this_thread()) return close();
        auto closed = std::make_shared<std::promise<void>>();
        auto done = closed->get_future();
        asio::dispatch(listener_->strand, [close, closed]() mutable {
            close();
            closed->set_value();
        });
        // A runtime that no longer runs cannot close it; do not hang the caller.
        done.wait_for(std::chrono::seconds(5));
    }

private:
    std::shared_ptr<Listener> listener_;
};

}  // namespace

ServerState make_server_state(ServerInputs inputs, ServerOptions options) {
    // The one system call of the server's start: the computer's own name, by
    // which the user may open the pages as well.
    if (options.host_names.empty()) options.host_names = default_host_names(own_host_name());
    auto connections = ConnectionLimiter::make(ConnectionLimiter::Limits{
        .per_address = options.limits.connections_per_address,
        .overall = options.limits.connections,
        .eviction_grace = options.limits.eviction_grace,
        .new_per_second = options.limits.new_connections_per_second,
    });
    auto pages = std::make_shared<const ServedPages>(make_served_pages(inputs.wording));
    return ServerState{std::make_shared<const ServerInputs>(std::move(inputs)), std::make_shared<SharedPinGuard>(),
                       std::make_shared<const ServerOptions>(std::move(options)), std::move(connections),
                       std::move(pages)};
}

std::unique_ptr<ServerTask> start_server(asio::any_io_executor executor, ServerInputs inputs, ServerOptions options) {
    auto listener = std::make_shared<Listener>(executor);
    asio::co_spawn(listener->strand, run(listener, make_server_state(std::move(inputs), std::move(options))),
                   report_end);
    return std::make_unique<RunningServer>(std::move(listener));
}

}  // namespace vantrel::server
