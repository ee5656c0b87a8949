// A session without the window for the end-to-end test: the real server with
// the X11 backend on that X display (or the desktop backend of that name,
// "gnome" or "sway", in the session of the environment) on a loopback port
// and a known token, no audio. Prints "ready" once it accepts connections and
// "clients N" whenever the viewer count changes; ends the session cleanly
// when standard input closes. With "each" after the token, every tablet gets
// a screen of its own.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/event_sink.hpp"
#include "platform/linux/desktop_backends.hpp"
#include "server/server.hpp"

namespace {

using namespace vantrel;

class PrintingSink : public platform::EventSink {
public:
    void emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        std::printf("%.*s %.*s\n", static_cast<int>(event.size()), event.data(), static_cast<int>(payload.size()),
                    payload.data());
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

bool accepting(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    return !ec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && std::string_view(argv[4]) == "each")) {
        std::fprintf(stderr, "usage: e2e_host DISPLAY|gnome|sway PORT TOKEN [each]\n");
        return 2;
    }
    const std::string display_name = argv[1];
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    // Anything but a backend's name is an X display.
    const auto* backend = platform::linux_desktop::find_desktop_backend(display_name);
    const bool x_display = backend == nullptr;
    if (x_display) backend = platform::linux_desktop::find_desktop_backend("x11");
    auto desktop = backend->make(x_display ? display_name : "");
    if (auto access = desktop.screen->check_capture_access(); !access) {
        std::fprintf(stderr, "e2e_host: %s\n", access.error().c_str());
        return 1;
    }
    const auto monitors = desktop.monitors;

    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

    auto session_end = SessionEnd::make();
    // "each": every tablet its own screen; the window's list of them is printed as "screens [...]".
    DisplayStream::Options display_options;
    display_options.screens = argc == 5 ? ScreensMode::each : ScreensMode::share;
    auto sink = std::make_shared<PrintingSink>();
    display_options.on_screens = [sink](const std::vector<ScreenInfo>& screens) {
        std::string list = "[";
        for (const auto& s : screens)
            list += (list.size() > 1 ? "," : "") + std::to_string(s.size.width) + "x" + std::to_string(s.size.height);
        sink->emit("screens", list + "]");
    };
    auto display = std::make_shared<DisplayStream>(monitors, 30, 90, std::move(display_options));
    auto audio = make_broadcast<AudioChunk>(audio_channel_capacity);
    auto task = server::start_server(io.get_executor(), server::ServerInputs{
        .app = sink,
        .token = argv[3],
        .pin = "135790",
        .client_count = std::make_shared<std::atomic<std::uint32_t>>(0),
        .display = display,
        .audio_tx = audio.first,
        .sample_rate = 0.0,
        .channels = 0,
        .session_end = session_end,
        .port = port,
        .listen_addresses = {},
        .clock = {},
        .wording = {},
    });
    // A failed bind shows only as a port that never answers: say so and end.
    bool up = false;
    for (int i = 0; i < 1500 && !(up = accepting(port)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (up) {
        std::printf("ready\n");
        std::fflush(stdout);
        char buffer[64];
        while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
    } else {
        std::fprintf(stderr, "e2e_host: nothing accepts connections on 127.0.0.1:%u\n", static_cast<unsigned>(port));
    }

    // The disconnect's order: listener, every connection, then the display.
    task->cancel();
    session_end->close();
    display->close();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    return up ? 0 : 1;
}
