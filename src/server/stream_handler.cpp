#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "capture/capture.hpp"
#include "input/apply_input.hpp"
#include "input/client_msg.hpp"
#include "server/socket_handlers.hpp"

namespace vantrel::server {
namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

constexpr std::uint32_t min_side = 640;
constexpr std::uint32_t max_side = 2560;

// One tablet's stream: a reading loop and a writing loop on the socket's
// strand, sharing what the greeting produced.
struct StreamConnection {
    std::shared_ptr<WebSocket> ws;
    ServerState state;
    std::optional<FrameSender> tx;  // this handler's copy, held until the end
    std::optional<FrameReceiver> rx;
    std::uint32_t display_id = 0;

    StreamConnection(std::shared_ptr<WebSocket> socket, ServerState s) : ws(std::move(socket)), state(std::move(s)) {}

    void emit(std::string_view event, std::uint64_t value) const {
        if (state.inputs.app) state.inputs.app->emit(event, std::to_string(value));
    }

    // With the slot locked: join the display that exists.
    void join_locked(DisplaySlot& slot) {
        display_id = slot.virtual_display->display_id();
        tx = *slot.frame_tx;
        rx = tx->subscribe();
    }

    // At start: join a display that already exists.
    void join_existing() {
        std::lock_guard lock(state.inputs.display->mutex);
        auto& slot = state.inputs.display->slot;
        if (slot.virtual_display && slot.frame_tx) join_locked(slot);
    }

    // A greeting: join the display another tablet created meanwhile, or create
    // it at the greeting's size with its channel and capture thread. Nothing
    // is created once the session has ended.
    void greet(const Hello& hello) {
        auto& in = state.inputs;
        auto create = [&] {
            std::lock_guard lock(in.display->mutex);
            auto& slot = in.display->slot;
            if (slot.virtual_display && slot.frame_tx) return join_locked(slot);
            const auto width = std::clamp(hello.vw, min_side, max_side);
            const auto height = std::clamp(hello.vh, min_side, max_side);
            auto display = VirtualDisplay::create(*in.monitors, width, height);
            if (!display) return;  // the next greeting tries again
            // The channel's first receiving end goes at once: a capture loop that
            // saw it would publish its first picture to nobody.
            FrameSender frame_tx = make_broadcast<Frame>(frame_channel_capacity).first;
            auto running = std::make_shared<std::atomic<bool>>(true);
            const auto id = display->display_id();
            try {
                std::thread([screen = in.screen, id, fps = in.fps, quality = in.quality, running,
                             sender = frame_tx]() mutable {
                    capture::start(std::move(screen), id, fps, quality, std::move(running), std::move(sender));
                }).detach();
            } catch (const std::system_error&) {
                running->store(false);
                return;  // the display goes with this scope; the slot stays empty
            }
            slot.virtual_display = std::move(*display);
            slot.frame_tx = std::move(frame_tx);
            slot.running = std::move(running);
            emit("streaming-started", id);
            join_locked(slot);
        };
        if (in.session_end)
            in.session_end->while_open(create);
        else
            create();
    }

    // Applies one input message; false once the session has ended.
    bool apply(const ClientMsg& msg) {
        auto& in = state.inputs;
        auto run = [&] { input::apply_input(msg, display_id, *in.screen, *in.events); };
        if (!in.session_end) {
            run();
            return true;
        }
        return in.session_end->while_open(run);
    }
};

// Waiting phase: only a valid greeting counts; true once frames can flow.
asio::awaitable<bool> wait_for_greeting(std::shared_ptr<StreamConnection> c) {
    boost::beast::flat_buffer buffer;
    while (!c->rx) {
        buffer.clear();
        auto [ec, n] = co_await c->ws->async_read(buffer, tuple_awaitable);
        if (ec) co_return false;  // closed by the tablet, a close request, or a failure
        if (!c->ws->got_text()) continue;
        auto hello = read_hello(boost::beast::buffers_to_string(buffer.data()));
        if (hello && hello->type == "hello") c->greet(*hello);
    }
    co_return true;
}

// Streaming phase, upward: input messages.
asio::awaitable<void> read_tablet(std::shared_ptr<StreamConnection> c) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        buffer.clear();
        auto [ec, n] = co_await c->ws->async_read(buffer, tuple_awaitable);
        if (ec) break;
        if (!c->ws->got_text()) continue;
        auto msg = read_client_msg(boost::beast::buffers_to_string(buffer.data()));
        if (!msg || std::holds_alternative<Hello>(*msg)) continue;  // a later greeting never resizes
        if (!c->apply(*msg)) break;
    }
    close_socket(*c->ws);
}

// Streaming phase, downward: each frame's cursor message, then its picture.
asio::awaitable<void> send_frames(std::shared_ptr<StreamConnection> c) {
    try {
        for (;;) {
            auto item = co_await c->rx->recv();
            if (std::holds_alternative<Closed>(item)) break;
            if (std::holds_alternative<Lagged>(item)) continue;  // missed frames are skipped
            const auto frame = std::get<Frame>(std::move(item));
            const auto cursor = cursor_message(frame);
            c->ws->text(true);
            auto [ec, n] = co_await c->ws->async_write(asio::buffer(cursor), tuple_awaitable);
            if (ec) break;
            if (!frame.jpeg) continue;
            const asio::const_buffer picture = asio::buffer(*frame.jpeg);
            c->ws->binary(true);
            auto [jec, jn] = co_await c->ws->async_write(picture, tuple_awaitable);
            if (jec) break;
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
    connection.emit("clients", joining ? count.fetch_add(1) + 1 : count.fetch_sub(1) - 1);
}

}  // namespace

asio::awaitable<void> handle_client(std::shared_ptr<WebSocket> ws, ServerState state) {
    auto count = state.inputs.client_count;
    auto connection = std::make_shared<StreamConnection>(ws, std::move(state));
    change_viewers(*connection, *count, true);
    auto registration = close_with_session(connection->state, ws);
    connection->join_existing();

    // Once streaming, reading and sending run side by side so that neither
    // starves the other; when one ends, the socket is closed and the other ends too.
    if (connection->rx || co_await wait_for_greeting(connection))
        co_await (read_tablet(connection) || send_frames(connection));

    change_viewers(*connection, *count, false);
    connection->rx.reset();
    connection->tx.reset();
}

}  // namespace vantrel::server
