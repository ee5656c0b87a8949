// What the server delivers over loopback: frames and megabytes per second that
// reach 1, 2 and 4 WebSocket viewers while the capture side publishes a
// 1920x1200 desktop JPEG as fast as it can, and the resident memory each idle
// viewer costs the server. Prints one table; takes about 15 seconds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "capture/jpeg_encoder.hpp"
#include "desktop_picture.hpp"
#include "fake_events.hpp"
#include "fake_screen.hpp"
#include "fake_virtual_monitors.hpp"
#include "server/server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace vantrel;

constexpr std::string_view token = "BenchTok3nAbcDEF456ghiJKL789mnoP";
constexpr std::uint32_t width = 1920, height = 1200;
constexpr int quality = 52;
constexpr auto warm_up = 500ms;
constexpr auto measuring = 3s;
constexpr int viewer_counts[] = {1, 2, 4};
constexpr int idle_viewers = 100;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "server_bench: %s\n", what.c_str());
    std::exit(1);
}

// Waits for a condition for up to 20 seconds.
template <class F>
bool eventually(F condition) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// Only the start of streaming matters here; recording every event would add
// to the memory being measured.
class StartSink : public platform::EventSink {
public:
    std::atomic<bool> started{false};
    void emit(std::string_view event, std::string_view) override {
        if (event == "streaming-started") started = true;
    }
};

// A blocking viewer of the stream socket that has greeted at the bench size.
class Viewer {
public:
    explicit Viewer(std::uint16_t port) {
        ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        ws_.handshake("127.0.0.1", "/stream?t=" + std::string(token));
        ws_.text(true);
        ws_.write(asio::buffer(R"({"type":"hello","vw":)" + std::to_string(width) + R"(,"vh":)" +
                               std::to_string(height) + "}"));
    }

    // Reads every message until stopped or the connection ends, counting what
    // arrives while `counting` is set. A picture of the wrong size is counted as bad.
    void read_all(const std::atomic<bool>& stop, const std::atomic<bool>& counting, std::size_t jpeg_size) {
        beast::flat_buffer buffer;
        while (!stop) {
            buffer.clear();
            boost::system::error_code ec;
            const std::size_t n = ws_.read(buffer, ec);
            if (ec) return;
            if (!counting) continue;
            bytes += n;
            if (ws_.got_text()) continue;
            ++frames;
            if (n != jpeg_size) ++bad;
        }
    }

    std::uint64_t frames = 0, bytes = 0, bad = 0;

private:
    asio::io_context io_;
    beast::websocket::stream<tcp::socket> ws_{io_};
};

// A child process holding idle viewers, so that their own memory stays out of
// the server's. Forked before any thread exists.
class IdleViewerHost {
public:
    IdleViewerHost() {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) fail("pipe failed");
        pid_ = fork();
        if (pid_ < 0) fail("fork failed");
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            serve(down[0], up[1]);
        }
        close(down[0]);
        close(up[1]);
        to_child_ = down[1];
        from_child_ = up[0];
    }
    ~IdleViewerHost() {
        close(from_child_);
        if (pid_ > 0) disconnect();
    }

    // Connects n greeted viewers; true once all of them are connected.
    bool connect(std::uint16_t port, int n) {
        const int request[2] = {port, n};
        if (write(to_child_, request, sizeof request) != sizeof request) return false;
        char ok = 0;
        return read(from_child_, &ok, 1) == 1 && ok == 1;
    }

    // Drops every viewer; returns once they are closed.
    void disconnect() {
        close(to_child_);  // end of file: the child drops its viewers and exits
        to_child_ = -1;
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    [[noreturn]] static void serve(int in, int out) {
        int request[2];
        if (read(in, request, sizeof request) != sizeof request) _exit(0);
        std::vector<std::unique_ptr<Viewer>> viewers;
        char ok = 1;
        try {
            for (int i = 0; i < request[1]; ++i) viewers.push_back(std::make_unique<Viewer>(std::uint16_t(request[0])));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "server_bench: idle viewer: %s\n", e.what());
            ok = 0;
        }
        if (write(out, &ok, 1) != 1) _exit(1);
        char byte;
        while (read(in, &byte, 1) > 0) {
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int to_child_ = -1, from_child_ = -1;
};

std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

bool accepting(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    return !ec;
}

// Every viewer here comes from one address: the per-address cap would turn most away.
server::ServerOptions unlimited() {
    server::ServerOptions options;
    options.limits.connections_per_address = options.limits.connections = 4096;
    return options;
}

// The server with the fakes behind it and two runtime threads, as a session starts it.
class Bench {
public:
    Bench() {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        task_ = server::start_server(io_.get_executor(), server::ServerInputs{
                                                              .app = sink,
                                                              .token = std::string(token),
                                                              .pin = "482913",
                                                              .client_count = client_count,
                                                              .display = display_,
                                                              .audio_tx = audio_tx_,
                                                              .sample_rate = 48000.0,
                                                              .channels = 2,
                                                              .session_end = session_end_,
                                                              .port = port,
                                                              .listen_addresses = {},
                                                              .clock = {},
                                                              .wording = {},
                                                          },
                                      unlimited());
        if (!eventually([&] { return accepting(port); })) fail("the server did not start listening");
    }
    ~Bench() {
        task_->cancel();
        session_end_->close();
        display_->close();
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }

    // After the first greeting: the channel's sending end. The fake monitors
    // give the display's own capture thread nothing to film, so only the
    // bench's frames flow.
    FrameSender take_over_frames() {
        auto view = display_->join();
        if (!view) fail("the greeting created no display");
        return view->tx;
    }

    const std::uint16_t port = free_port();
    const std::shared_ptr<StartSink> sink = std::make_shared<StartSink>();
    const std::shared_ptr<std::atomic<std::uint32_t>> client_count = std::make_shared<std::atomic<std::uint32_t>>(0);

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    std::shared_ptr<fakes::FakeVirtualMonitors> monitors_ = std::make_shared<fakes::FakeVirtualMonitors>();
    std::shared_ptr<DisplayStream> display_ = std::make_shared<DisplayStream>(monitors_, 30, quality);
    std::shared_ptr<SessionEnd> session_end_ = SessionEnd::make();
    AudioSender audio_tx_ = make_broadcast<AudioChunk>(audio_channel_capacity).first;
    std::unique_ptr<server::ServerTask> task_;
};

struct Row {
    int viewers = 0;
    double published_fps = 0;
    double fps_per_viewer = 0;  // the slowest viewer's
    double mb_per_s_total = 0;  // all viewers together, cursor messages included
    std::uint64_t bad = 0;
};

// Publishes the frame far faster than it can be delivered while n fresh
// viewers read for the measuring period.
Row deliver(Bench& bench, FrameSender& tx, const Frame& frame, int n) {
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < n; ++i) viewers.push_back(std::make_unique<Viewer>(bench.port));
    if (!eventually([&] { return tx.receiver_count() == std::size_t(n); }))
        fail("viewers did not join the display: " + std::to_string(tx.receiver_count()) + " of " + std::to_string(n));

    std::atomic<bool> stop_publishing{false}, stop_reading{false}, counting{false};
    std::atomic<std::uint64_t> published{0};
    std::thread publisher([&] {
        while (!stop_publishing) {
            tx.send(frame);
            published.fetch_add(1, std::memory_order_relaxed);
            // A breath between sends keeps this thread from taking a whole core
            // from the server on a small machine; it still offers far more than is delivered.
            std::this_thread::sleep_for(100us);
        }
    });
    std::vector<std::thread> readers;
    for (auto& v : viewers)
        readers.emplace_back([&, v = v.get()] { v->read_all(stop_reading, counting, frame.jpeg->size()); });

    std::this_thread::sleep_for(warm_up);
    const auto published_before = published.load();
    const auto start = Clock::now();
    counting = true;
    std::this_thread::sleep_for(measuring);
    counting = false;
    const auto end = Clock::now();
    const auto published_after = published.load();

    stop_reading = true;  // the publisher keeps going, so every reader wakes and sees it
    for (auto& t : readers) t.join();
    stop_publishing = true;
    publisher.join();

    const double seconds = std::chrono::duration<double>(end - start).count();
    Row row{n, double(published_after - published_before) / seconds, 0, 0, 0};
    std::uint64_t slowest = UINT64_MAX, bytes = 0;
    for (auto& v : viewers) {
        slowest = std::min(slowest, v->frames);
        bytes += v->bytes;
        row.bad += v->bad;
    }
    row.fps_per_viewer = double(slowest) / seconds;
    row.mb_per_s_total = double(bytes) / 1e6 / seconds;
    viewers.clear();
    if (!eventually([&] { return tx.receiver_count() == 0; })) fail("closed viewers stayed subscribed");
    return row;
}

}  // namespace

int main() {
    alarm(120);  // a hung server ends the run instead of the whole `make bench`
    IdleViewerHost idle_host;  // before any thread exists

    const auto picture = bench::desktop_picture(width, height);
    capture::JpegEncoder encoder;
    auto jpeg = encoder.encode(picture.view(), quality);
    if (!jpeg) fail("JPEG encoding failed: " + jpeg.error());
    Frame frame;
    frame.jpeg = jpeg->payload;
    frame.x = frame.y = 100;
    frame.w = width;
    frame.h = height;
    frame.visible = true;

    Bench bench;
    // The first viewer's greeting creates the display; it stays connected
    // through the memory measurement so that the display is in the baseline.
    auto first = std::make_unique<Viewer>(bench.port);
    if (!eventually([&] { return bench.sink->started.load(); })) fail("the greeting started no stream");
    FrameSender tx = bench.take_over_frames();
    if (!eventually([&] { return tx.receiver_count() == 1; })) fail("the first viewer did not join");
    std::this_thread::sleep_for(100ms);

    const std::size_t before = resident_bytes();
    if (!idle_host.connect(bench.port, idle_viewers)) fail("idle viewers could not connect");
    if (!eventually([&] { return tx.receiver_count() == std::size_t(idle_viewers + 1); }))
        fail("idle viewers did not join the display");
    std::this_thread::sleep_for(100ms);
    const std::size_t after = resident_bytes();
    idle_host.disconnect();
    first.reset();
    if (!eventually([&] { return tx.receiver_count() == 0; })) fail("idle viewers stayed subscribed");

    std::vector<Row> rows;
    for (int n : viewer_counts) rows.push_back(deliver(bench, tx, frame, n));

    std::printf("\nStream socket over loopback: one %ux%u desktop JPEG (q%d, %.1f kB) published every ~0.1 ms,\n"
                "%.0f ms warm-up, then %.1f s measured; fps is the slowest viewer's pictures per second,\n"
                "MB/s counts every byte all viewers received (10^6 bytes)\n",
                width, height, quality, double(jpeg->payload->size()) / 1e3, std::chrono::duration<double, std::milli>(warm_up).count(),
                std::chrono::duration<double>(measuring).count());
    std::printf("%8s %14s %16s %14s %16s\n", "viewers", "published fps", "fps per viewer", "MB/s total",
                "MB/s per viewer");
    bool ok = true;
    for (const auto& r : rows) {
        std::printf("%8d %14.0f %16.1f %14.1f %16.1f\n", r.viewers, r.published_fps, r.fps_per_viewer, r.mb_per_s_total,
                    r.mb_per_s_total / r.viewers);
        if (r.bad) {
            std::fprintf(stderr, "server_bench: %llu pictures of the wrong size with %d viewers\n",
                         static_cast<unsigned long long>(r.bad), r.viewers);
            ok = false;
        }
        if (r.fps_per_viewer == 0) ok = false;
    }
    const double per_viewer_kib = (double(after) - double(before)) / idle_viewers / 1024.0;
    std::printf("\nServer memory per idle viewer (greeted, no frames): %.1f KiB "
                "(resident %.1f -> %.1f MiB with %d viewers)\n",
                per_viewer_kib, double(before) / 1048576.0, double(after) / 1048576.0, idle_viewers);
    if (!ok) fail("some viewer received nothing or a damaged picture");
    return 0;
}
