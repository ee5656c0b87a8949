#include <mutex>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/json.hpp>

#include "input/client_msg.hpp"
#include "server/input_queue.hpp"
#include "server/socket_handlers.hpp"
#include "server/viewer_feed.hpp"

namespace vantrel::server {
namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);
// What a socket's read buffer may keep between messages.
constexpr std::size_t idle_buffer_capacity = 4096;
// The close code of a screen the computer paused: the page says so and
// greets again a little later, when the desktop may allow a screen again.
constexpr std::uint16_t close_screen_paused = 4001;

// One tablet's stream: a reading loop and a writing loop on the socket's
// strand, sharing what the greeting produced.
struct StreamConnection {
    std::shared_ptr<WebSocket> ws;
    ServerState state;
    std::optional<DisplayView> view;  // its sending end is this handler's copy, held until the end
    DisplayStream::Hold hold;  // keeps the tablet's screen while this page shows it
    std::unique_ptr<InputQueue> queue;
    std::unique_ptr<ViewerFeed> feed;  // made with the view: what this tablet is sent

    StreamConnection(std::shared_ptr<WebSocket> socket, ServerState s) : ws(std::move(socket)), state(std::move(s)) {}

    const ServerInputs& in() const { return *state.inputs; }

    void emit(std::string_view event, std::string_view json) const {
        if (in().app) in().app->emit(event, json);
    }

    // At start: join a display that already exists.
    void join_existing() {
        if (in().display) view = in().display->join();
        if (view) feed = std::make_unique<ViewerFeed>(view->demand);
    }

    // The first greeting says what the tablet understands, also when it
    // joined a display that already existed.
    void announce(const Hello& hello) {
        if (feed) feed->announce(hello.caps);
    }

    // A greeting: join the display, or make it at the greeting's size, on
    // the display's own thread (this socket's thread serves others
    // meanwhile). A display that cannot be made closes the socket with the
    // reason: the window says why, and the page greets again a little later
    // on a new socket, so one socket costs the desktop one attempt at most.
    asio::awaitable<void> greet(Hello hello) {
        if (!in().display) co_return;
        // Nothing is made once the session has ended; the display refuses
        // too once it is closed, also when its end comes while it is made.
        if (in().session_end && !in().session_end->is_open()) co_return;
        auto greeted = co_await in().display->greet_async(hello.vw, hello.vh, hello.tablet, hello.secret);
        if (!greeted) {
            const auto& why = greeted.error();
            // The session's end closes every socket itself.
            if (why.session_ended) co_return;
            emit("display-error", boost::json::serialize(boost::json::string(why.reason)));
            if (why.paused)
                co_await refuse(close_screen_paused, screen_paused_text);
            else
                co_await refuse(std::uint16_t(boost::beast::websocket::close_code::try_again_later), why.reason);
            co_return;
        }
        if (greeted->created) emit("streaming-started", std::to_string(greeted->view.display_id));
        hold = std::move(greeted->hold);
        view = std::move(greeted->view);
        feed = std::make_unique<ViewerFeed>(view->demand);
        announce(hello);
        if (greeted->secret.empty()) co_return;
        // The tablet's own screen: the page keeps its id and secret to find
        // it again, and hears when another page shows it too. Nothing else
        // writes on the socket before the frames start.
        feed->tell_viewers();
        const std::string identity = boost::json::serialize(
            boost::json::object{{"tablet", greeted->tablet}, {"secret", greeted->secret}});
        ws->text(true);
        auto [ec, n] = co_await ws->async_write(asio::buffer(identity), tuple_awaitable);
        (void)ec;  // a failed write ends the socket's reading too
        (void)n;
    }

    // The page shows why it got no screen; closing also stops its greetings.
    asio::awaitable<void> refuse(std::uint16_t code, std::string_view reason) {
        boost::beast::websocket::close_reason why(boost::beast::websocket::close_code(code), close_reason_text(reason));
        auto [ec] = co_await ws->async_close(why, tuple_awaitable);
        (void)ec;
        close_socket(*ws);
    }

    // Input goes to the connection's own queue once the display is known.
    void start_input() {
        if (view && view->input && !queue)
            queue = std::make_unique<InputQueue>(view->input, view->geometry, in().session_end);
    }

    // Whatever the tablet still holds is let go: a tablet that vanished in the
    // middle of a drag or a held key must not leave it pressed.
    void end_input() {
        if (queue) queue->stop();
    }
};

// Waiting phase: only a valid greeting counts; true once frames can flow.
asio::awaitable<bool> wait_for_greeting(std::shared_ptr<StreamConnection> c) {
    boost::beast::flat_buffer buffer;
    while (!c->view) {
        buffer.clear();
        auto [ec, n] = co_await c->ws->async_read(buffer, tuple_awaitable);
        if (ec) co_return false;  // closed by the tablet, a close request, or a failure
        if (!c->ws->got_text()) continue;
        auto hello = read_hello(boost::beast::buffers_to_string(buffer.data()));
        if (hello && hello->type == "hello") co_await c->greet(std::move(*hello));
    }
    co_return true;
}

// Hands one message to the connection's input queue, waiting while it is
// full (the tablet's socket is not read meanwhile); false once nothing more
// will be applied.
asio::awaitable<bool> queue_input(StreamConnection& c, ClientMsg msg) {
    if (!c.queue) co_return true;
    asio::steady_timer pause(c.ws->get_executor());
    for (;;) {
        switch (c.queue->push(msg)) {
            case InputQueue::Push::queued: co_return true;
            case InputQueue::Push::ended: co_return false;
            case InputQueue::Push::full: break;
        }
        pause.expires_after(std::chrono::milliseconds(5));
        auto [ec] = co_await pause.async_wait(tuple_awaitable);
        if (ec) co_return false;
    }
}

// Streaming phase, upward: input messages.
asio::awaitable<void> read_tablet(std::shared_ptr<StreamConnection> c) {
    boost::beast::flat_buffer buffer;
    c->start_input();
    for (;;) {
        buffer.clear();
        auto [ec, n] = co_await c->ws->async_read(buffer, tuple_awaitable);
        if (ec) break;
        if (!c->ws->got_text()) continue;
        auto msg = read_client_msg(boost::beast::buffers_to_string(buffer.data()));
        // A long text needed a large buffer once; the socket need not keep it.
        if (buffer.capacity() > idle_buffer_capacity) buffer = boost::beast::flat_buffer();
        if (!msg) continue;
        if (const auto* hello = std::get_if<Hello>(&*msg)) {
            // A greeting never resizes the display, but says what the tablet understands.
            if (hello->type == "hello") c->announce(*hello);
            continue;
        }
        if (std::holds_alternative<Refresh>(*msg)) {
            // The page's canvas went wrong: the next frame is sent whole.
            // Reading and sending share this strand, so the feed is ours here.
            if (c->feed) c->feed->lagged();
            continue;
        }
        if (!co_await queue_input(*c, std::move(*msg))) break;
    }
    close_socket(*c->ws);
}

// Streaming phase, downward: each frame's cursor message, then its picture.
asio::awaitable<void> send_frames(std::shared_ptr<StreamConnection> c) {
    try {
        for (;;) {
            auto item = co_await c->view->rx.recv();
            if (std::holds_alternative<Closed>(item)) break;
            if (std::holds_alternative<Lagged>(item)) {
                c->feed->lagged();  // missed frames are skipped
                continue;
            }
            if (std::get<Frame>(item).ended) {
                // The desktop ended the screen: the tablet waits for it to come back.
                c->emit("display-error", boost::json::serialize(boost::json::string(
                                             "the desktop ended the tablet's screen (its screen was locked, or "
                                             "the sharing was stopped); it is made again when a tablet asks "
                                             "and the desktop allows it")));
                co_await c->refuse(close_screen_paused, screen_paused_text);
                co_return;
            }
            const auto messages = c->feed->next(std::get<Frame>(item));
            if (!messages.notice.empty()) {
                c->ws->text(true);
                auto [nec, nn] = co_await c->ws->async_write(asio::buffer(messages.notice), tuple_awaitable);
                if (nec) break;
            }
            c->ws->text(true);
            auto [ec, n] = co_await c->ws->async_write(asio::buffer(messages.text), tuple_awaitable);
            if (ec) break;
            bool failed = false;
            for (const auto& picture : messages.binaries) {
                c->ws->binary(true);
                auto [bec, bn] = co_await c->ws->async_write(asio::buffer(*picture), tuple_awaitable);
                if ((failed = bool(bec))) break;
            }
            if (failed) break;
        }
    } catch (const boost::system::system_error&) {
        co_return;  // cancelled because the reading side ended
    }
    close_socket(*c->ws);
}

// Changes the viewer count and tells the window, as one step: handlers that
// start or end at the same moment must not deliver their counts out of order,
// or the window would keep showing a stale count.
void change_viewers(StreamConnection& connection, std::atomic<std::uint32_t>& count, bool joining) {
    static std::mutex order;
    std::lock_guard lock(order);
    connection.emit("clients", std::to_string(joining ? count.fetch_add(1) + 1 : count.fetch_sub(1) - 1));
}

}  // namespace

asio::awaitable<void> handle_client(std::shared_ptr<WebSocket> ws, ServerState state) {
    auto count = state.inputs->client_count;
    auto connection = std::make_shared<StreamConnection>(ws, std::move(state));
    change_viewers(*connection, *count, true);
    auto registration = close_with_session(connection->state, ws);
    connection->join_existing();

    // Once streaming, reading and sending run side by side so that neither
    // starves the other; when one ends, the socket is closed and the other ends too.
    if (connection->view || co_await wait_for_greeting(connection))
        co_await (read_tablet(connection) || send_frames(connection));

    connection->end_input();
    change_viewers(*connection, *count, false);
    connection->feed.reset();
    connection->view.reset();
    connection->hold.reset();
}

}  // namespace vantrel::server
