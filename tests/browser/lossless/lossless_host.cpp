// The real server and capture loop in front of a fake monitor whose picture
// is text on a dark background beside a photo-like area, for the viewer
// page's pixel-exact test. Prints "ready PORT TOKEN"; once the page's greeting
// made the monitor (within a minute), writes the monitor's picture as RGBA rows to the file
// named by the first argument and prints "picture W H". A line "change" on
// standard input rewrites a text line and the photo, a line "scroll" moves
// the text of the left 384 columns (a window whose edge meets a tile's) up
// one line with a new line below (each writes and prints again); end of
// input ends the session.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "fake_event_sink.hpp"
#include "fake_screen.hpp"
#include "fake_virtual_monitors.hpp"
#include "server/display_stream.hpp"
#include "server/server.hpp"

namespace {

using namespace vantrel;
using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr const char* token = "LosslessTok3nAbcDEF456ghiJKL789m";

void put(fakes::FakeImage& img, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (x >= img.width || y >= img.height) return;
    auto* p = &img.bytes[std::size_t(y) * img.bytes_per_row + std::size_t(x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0xFF;
}

// Lines of glyph-like strokes in a few inks, each stroke with a blended edge.
void text_lines(fakes::FakeImage& img, std::uint32_t y0, std::uint32_t y1, std::uint32_t width, std::uint32_t seed) {
    static constexpr std::uint8_t inks[][3] = {{204, 204, 204}, {106, 153, 85}, {86, 156, 214}, {206, 145, 120}};
    std::uint32_t state = seed;
    const auto next = [&] { return state = state * 1664525u + 1013904223u, state >> 8; };
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = 0; x < width; ++x) put(img, x, y, 30, 30, 30);
    for (std::uint32_t line = y0; line + 16 <= y1; line += 16)
        for (std::uint32_t x = 8; x + 8 < width; x += 8) {
            const std::uint32_t shape = next();
            if ((shape & 7) == 0) continue;  // a space
            const auto* ink = inks[(shape >> 8) % 4];
            for (std::uint32_t y = line + 3; y < line + 13; ++y) {
                put(img, x + 1, y, ink[0], ink[1], ink[2]);
                put(img, x + 2, y, std::uint8_t((ink[0] + 30) / 2), std::uint8_t((ink[1] + 30) / 2),
                    std::uint8_t((ink[2] + 30) / 2));
                if (shape & 16) put(img, x + 5, y, ink[0], ink[1], ink[2]);
            }
        }
}

void photo(fakes::FakeImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, double phase) {
    for (std::uint32_t y = y0; y < y0 + h; ++y)
        for (std::uint32_t x = x0; x < x0 + w; ++x) {
            const double fx = double(x - x0) / w, fy = double(y - y0) / h;
            const double hill = 0.5 + 0.5 * std::sin(fx * 9.0 + phase + std::cos(fy * 5.0) * 2.0);
            put(img, x, y, std::uint8_t(60 + 120 * fx + 50 * hill * fy), std::uint8_t(90 + 100 * (1 - fy) + 40 * hill),
                std::uint8_t(110 + 100 * (1 - fy) - 30 * hill * fy));
        }
}

// The left 384 columns' text one line (16 rows) up, a new line at their bottom.
void scroll(fakes::FakeImage& img, std::uint32_t seed) {
    const std::uint32_t half = std::min(img.width, 384u);
    for (std::uint32_t y = 0; y + 16 < img.height; ++y)
        std::copy_n(&img.bytes[(y + 16) * img.bytes_per_row], std::size_t(half) * 4, &img.bytes[y * img.bytes_per_row]);
    fakes::FakeImage line{half, 16, std::size_t(half) * 4, {}};
    line.bytes.assign(line.bytes_per_row * 16, 0);
    text_lines(line, 0, 16, half, seed);
    const std::uint32_t bottom = img.height - 16;
    for (std::uint32_t y = 0; y < 16; ++y)
        std::copy_n(&line.bytes[y * line.bytes_per_row], std::size_t(half) * 4, &img.bytes[(bottom + y) * img.bytes_per_row]);
}

fakes::FakeImage picture(std::uint32_t w, std::uint32_t h, int version) {
    fakes::FakeImage img{w, h, std::size_t(w) * 4 + 16, {}};  // rows padded, as captures may be
    img.bytes.assign(img.bytes_per_row * h, 0);
    text_lines(img, 0, h, w, 7);
    if (version > 0) text_lines(img, 64, 80, w, 1000 + std::uint32_t(version));
    photo(img, w / 2, h / 4, w / 3, h / 3, version);
    return img;
}

void write_rgba(const fakes::FakeImage& img, const std::string& path) {
    std::vector<std::uint8_t> rgba(std::size_t(img.width) * img.height * 4);
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const auto* p = &img.bytes[std::size_t(y) * img.bytes_per_row + std::size_t(x) * 4];
            auto* q = &rgba[(std::size_t(y) * img.width + x) * 4];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 0xFF;
        }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
}

std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lossless_host RGBA_FILE\n");
        return 2;
    }
    const std::string out = argv[1];
    auto screen = std::make_shared<fakes::FakeScreen>();
    auto monitors = std::make_shared<fakes::FakeVirtualMonitors>(screen);
    auto display = std::make_shared<DisplayStream>(monitors, 30, 52);  // the medium setting
    auto session_end = SessionEnd::make();
    const std::uint16_t port = free_port();

    asio::io_context io;
    auto work = asio::make_work_guard(io);
    auto task = server::start_server(io.get_executor(), server::ServerInputs{
                                                            .app = std::make_shared<fakes::FakeEventSink>(),
                                                            .token = token,
                                                            .pin = "482913",
                                                            .client_count = std::make_shared<std::atomic<std::uint32_t>>(0),
                                                            .display = display,
                                                            .audio_tx = make_broadcast<AudioChunk>(4).first,
                                                            .sample_rate = 48000.0,
                                                            .channels = 2,
                                                            .session_end = session_end,
                                                            .port = port,
                                                            .listen_addresses = {asio::ip::address_v4::loopback()},
                                                            .clock = {},
                                                            .wording = {},
                                                        });
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { io.run(); });
    std::printf("ready %u %s\n", unsigned(port), token);
    std::fflush(stdout);

    // The monitor's picture once the greeting made it, then on each "change".
    for (int i = 0; i < 6000 && monitors->created().empty(); ++i) std::this_thread::sleep_for(10ms);
    if (!monitors->created().empty()) {
        const auto made = monitors->created().front();
        int version = 0;
        fakes::FakeImage img;
        const auto show = [&] {
            write_rgba(img, out);
            screen->set_image(made.display_id, img);
            std::printf("picture %u %u\n", made.width, made.height);
            std::fflush(stdout);
        };
        img = picture(made.width, made.height, version);
        show();
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "change") {
                img = picture(made.width, made.height, ++version);
                show();
            } else if (line == "scroll") {
                scroll(img, 5000 + std::uint32_t(++version));
                show();
            }
        }
    }
    task->cancel();
    session_end->close();
    display->close();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
}
