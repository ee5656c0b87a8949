// Frames per second that reach 1 and 4 loopback viewers, and the CPU the
// server process spends on them, while the whole screen moves on every frame:
// the real capture loop (tile check, JPEG at the medium setting, rate
// adaptation) and the real server, in front of a monitor whose picture is a
// desktop scrolling diagonally. The viewers live in a child process so that
// their reading stays out of the CPU measured. Prints one table; takes about
// 30 seconds. Usage: fps_bench [CAPS] (comma-separated capabilities the
// viewers announce; the viewer page's by default).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "desktop_picture.hpp"
#include "fake_events.hpp"
#include "server/server.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace vantrel;

constexpr std::string_view token = "BenchTok3nAbcDEF456ghiJKL789mnoP";
// The medium setting: 30 pictures per second at JPEG quality 52.
constexpr std::uint32_t medium_fps = 30;
constexpr std::uint8_t medium_quality = 52;
constexpr auto warm_up = 1500ms;
constexpr auto measuring = 5s;
constexpr int viewer_counts[] = {1, 4};
struct Size {
    std::uint32_t w, h;
};
constexpr Size sizes[] = {{1920, 1200}, {2560, 1600}};
// Frames of the animation; each differs from the one before over the whole screen.
constexpr int animation_frames = 4;
constexpr std::uint32_t scroll_step = 24;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fps_bench: %s\n", what.c_str());
    std::exit(1);
}

template <class F>
bool eventually(F condition) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The desktop moved by step * (scroll_step, scroll_step / 2) pixels, wrapping
// around. Drawn once before measuring: capturing costs the loop nothing here,
// as with a shared-memory capture.
std::vector<bench::Picture> animation(Size size) {
    const auto base = bench::desktop_picture(size.w, size.h);
    std::vector<bench::Picture> frames;
    for (int step = 0; step < animation_frames; ++step) {
        bench::Picture p = base;
        const std::uint32_t dx = step * scroll_step % size.w, dy = step * scroll_step / 2 % size.h;
        for (std::uint32_t y = 0; y < size.h; ++y) {
            const std::uint8_t* from = &base.bytes[std::size_t((y + dy) % size.h) * base.bytes_per_row];
            std::uint8_t* to = &p.bytes[std::size_t(y) * p.bytes_per_row];
            std::copy(from + std::size_t(dx) * 4, from + std::size_t(size.w) * 4, to);
            std::copy(from, from + std::size_t(dx) * 4, to + std::size_t(size.w - dx) * 4);
        }
        frames.push_back(std::move(p));
    }
    return frames;
}

// A monitor showing the next frame of the animation at every capture, with the
// pointer moving across it; it reports no damage, so every tile is compared.
class AnimatedMonitors : public platform::VirtualMonitors {
public:
    explicit AnimatedMonitors(std::shared_ptr<const std::vector<bench::Picture>> frames) : frames_(std::move(frames)) {}

    std::atomic<std::uint64_t> captures{0};

    std::expected<std::unique_ptr<platform::VirtualMonitor>, std::string> create(std::uint32_t width,
                                                                                std::uint32_t height) override {
        if (width != frames_->front().width || height != frames_->front().height)
            return std::unexpected("the bench draws only " + std::to_string(frames_->front().width) + "x" +
                                   std::to_string(frames_->front().height));
        return std::make_unique<Monitor>(*this);
    }

private:
    class Capturer : public platform::DisplayCapturer {
    public:
        explicit Capturer(AnimatedMonitors& owner) : owner_(owner) {}
        std::optional<platform::ImageView> capture() override {
            const auto& p = (*owner_.frames_)[next_++ % owner_.frames_->size()];
            ++owner_.captures;
            return p.view();
        }
        std::optional<platform::Point> pointer() override {
            return platform::Point{double(next_ * 7 % 1000), double(next_ * 3 % 600)};
        }
        std::optional<std::vector<platform::PixelRect>> damage() override { return std::nullopt; }
        std::shared_ptr<const platform::PointerShape> pointer_shape() override { return nullptr; }

    private:
        AnimatedMonitors& owner_;
        std::uint64_t next_ = 0;
    };

    class Monitor : public platform::VirtualMonitor {
    public:
        explicit Monitor(AnimatedMonitors& owner) : owner_(owner) {}
        std::uint32_t display_id() const override { return 7; }
        platform::PixelSize size() const override {
            return {owner_.frames_->front().width, owner_.frames_->front().height};
        }
        double scale() const override { return 1; }
        std::unique_ptr<platform::DisplayCapturer> open_capturer() override {
            return std::make_unique<Capturer>(owner_);
        }
        std::shared_ptr<platform::Events> input() override { return events_; }

    private:
        AnimatedMonitors& owner_;
        std::shared_ptr<fakes::FakeEvents> events_ = std::make_shared<fakes::FakeEvents>();
    };

    std::shared_ptr<const std::vector<bench::Picture>> frames_;
};

class StartSink : public platform::EventSink {
public:
    void emit(std::string_view, std::string_view) override {}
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

// The server with two runtime threads and a display at the medium setting, as a session starts it.
class Bench {
public:
    explicit Bench(std::shared_ptr<AnimatedMonitors> monitors) : monitors_(std::move(monitors)) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        task_ = server::start_server(io_.get_executor(), server::ServerInputs{
                                                              .app = sink_,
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
                                      server::ServerOptions{});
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

    const std::uint16_t port = free_port();
    const std::shared_ptr<std::atomic<std::uint32_t>> client_count = std::make_shared<std::atomic<std::uint32_t>>(0);

private:
    std::shared_ptr<AnimatedMonitors> monitors_;
    const std::shared_ptr<StartSink> sink_ = std::make_shared<StartSink>();
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    std::shared_ptr<DisplayStream> display_ = std::make_shared<DisplayStream>(monitors_, medium_fps, medium_quality);
    std::shared_ptr<SessionEnd> session_end_ = SessionEnd::make();
    AudioSender audio_tx_ = make_broadcast<AudioChunk>(audio_channel_capacity).first;
    std::unique_ptr<server::ServerTask> task_;
};

// The capabilities the viewers announce, as JSON strings: the viewer page's
// unless the command line names others ("regions,cursor" for the older page).
std::string viewer_caps = R"("regions","cursor","lossless","moves")";

// A blocking viewer greeting as the viewer page does, capabilities included.
class Viewer {
public:
    Viewer(std::uint16_t port, Size size) {
        ws_.next_layer().connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        ws_.handshake("127.0.0.1", "/stream?t=" + std::string(token));
        ws_.text(true);
        ws_.write(asio::buffer(R"({"type":"hello","vw":)" + std::to_string(size.w) + R"(,"vh":)" +
                               std::to_string(size.h) + R"(,"caps":[)" + viewer_caps + "]}"));
    }

    // Reads until stopped or the connection ends. While counting, an update
    // with pictures counts once: the first binary message after its text.
    void read_all(const std::atomic<bool>& stop, const std::atomic<bool>& counting) {
        beast::flat_buffer buffer;
        bool after_text = false;
        while (!stop) {
            buffer.clear();
            boost::system::error_code ec;
            const std::size_t n = ws_.read(buffer, ec);
            if (ec) return;
            const bool text = ws_.got_text();
            if (counting) {
                bytes += n;
                if (!text && after_text) ++updates;
            }
            after_text = text;
        }
    }

    std::atomic<std::uint64_t> updates{0}, bytes{0};

private:
    asio::io_context io_;
    beast::websocket::stream<tcp::socket> ws_{io_};
};

struct Request {
    std::uint16_t port;
    int viewers;
    Size size;
};
struct Counted {
    std::uint64_t slowest_updates, fastest_updates, bytes;
    double seconds;
};

// The child process holding the viewers. Forked before any thread exists.
class ViewerHost {
public:
    ViewerHost() {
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
    ~ViewerHost() {
        close(to_child_);
        close(from_child_);
        waitpid(pid_, nullptr, 0);
    }

    // Connects the viewers, lets them settle, and counts what they receive;
    // `started` runs as the counting starts, the result arrives as it ends.
    template <class F>
    Counted run(const Request& request, F started) {
        if (write(to_child_, &request, sizeof request) != sizeof request) fail("the viewer process is gone");
        char mark = 0;
        if (read(from_child_, &mark, 1) != 1 || mark != 's') fail("the viewers could not connect");
        started();
        Counted counted{};
        if (read(from_child_, &counted, sizeof counted) != sizeof counted) fail("the viewers did not report");
        return counted;
    }

private:
    [[noreturn]] static void serve(int in, int out) {
        Request request{};
        while (read(in, &request, sizeof request) == sizeof request) {
            std::vector<std::unique_ptr<Viewer>> viewers;
            try {
                for (int i = 0; i < request.viewers; ++i)
                    viewers.push_back(std::make_unique<Viewer>(request.port, request.size));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "fps_bench: viewer: %s\n", e.what());
                _exit(1);
            }
            std::atomic<bool> stop{false}, counting{false};
            std::vector<std::thread> readers;
            for (auto& v : viewers) readers.emplace_back([&, v = v.get()] { v->read_all(stop, counting); });
            std::this_thread::sleep_for(warm_up);
            const char mark = 's';
            if (write(out, &mark, 1) != 1) _exit(1);
            const auto start = Clock::now();
            counting = true;
            std::this_thread::sleep_for(measuring);
            counting = false;
            Counted counted{UINT64_MAX, 0, 0, std::chrono::duration<double>(Clock::now() - start).count()};
            for (auto& v : viewers) {
                counted.slowest_updates = std::min<std::uint64_t>(counted.slowest_updates, v->updates);
                counted.fastest_updates = std::max<std::uint64_t>(counted.fastest_updates, v->updates);
                counted.bytes += v->bytes;
            }
            if (write(out, &counted, sizeof counted) != sizeof counted) _exit(1);
            // The animation keeps every reader busy, so each sees the stop soon.
            stop = true;
            for (auto& t : readers) t.join();
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int to_child_ = -1, from_child_ = -1;
};

struct Row {
    Size size;
    int viewers;
    double captured_fps, slowest_fps, fastest_fps, mb_per_s, cpu_percent;
};

}  // namespace

int main(int argc, char** argv) {
    alarm(300);  // a hung server ends the run instead of the whole `make bench`
    if (argc > 1) {
        viewer_caps.clear();
        std::string list = argv[1];
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t end = std::min(list.find(',', at), list.size());
            if (end > at) viewer_caps += (viewer_caps.empty() ? "\"" : ",\"") + list.substr(at, end - at) + "\"";
            at = end + 1;
        }
    }
    ViewerHost host;  // before any thread exists

    std::vector<Row> rows;
    for (const auto size : sizes) {
        auto frames = std::make_shared<const std::vector<bench::Picture>>(animation(size));
        auto monitors = std::make_shared<AnimatedMonitors>(frames);
        Bench bench(monitors);
        for (int n : viewer_counts) {
            double cpu_before = 0;
            std::uint64_t captures_before = 0;
            auto t0 = Clock::now();
            const Counted counted = host.run(Request{bench.port, n, size}, [&] {
                cpu_before = cpu_seconds();
                captures_before = monitors->captures.load();
                t0 = Clock::now();
            });
            const double cpu = cpu_seconds() - cpu_before;
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            const double captured = double(monitors->captures.load() - captures_before) / wall;
            if (counted.slowest_updates == 0) fail("a viewer received no picture");
            rows.push_back(Row{size, n, captured, double(counted.slowest_updates) / counted.seconds,
                               double(counted.fastest_updates) / counted.seconds,
                               double(counted.bytes) / 1e6 / counted.seconds, 100 * cpu / wall});
            // The viewers leave before the next round joins afresh.
            if (!eventually([&] { return bench.client_count->load() == 0; })) fail("the viewers stayed connected");
        }
    }

    std::printf("\nFull-screen animation (a desktop scrolling diagonally, every frame different) at the medium\n"
                "setting (%u fps, q%u), no damage reported; viewers greet with caps [%s] over loopback.\n"
                "%.1f s warm-up, %.1f s measured. fps = updates with a picture per second per viewer;\n"
                "CPU = server process (capture loop, encoder, network threads), %% of one core.\n",
                medium_fps, unsigned(medium_quality), viewer_caps.c_str(), std::chrono::duration<double>(warm_up).count(),
                std::chrono::duration<double>(measuring).count());
    std::printf("%-10s %8s %13s %12s %12s %11s %9s\n", "picture", "viewers", "captured fps", "slowest fps",
                "fastest fps", "MB/s total", "CPU %");
    for (const auto& r : rows)
        std::printf("%-10s %8d %13.1f %12.1f %12.1f %11.1f %9.0f\n",
                    (std::to_string(r.size.w) + "x" + std::to_string(r.size.h)).c_str(), r.viewers, r.captured_fps,
                    r.slowest_fps, r.fastest_fps, r.mb_per_s, r.cpu_percent);
    return 0;
}
