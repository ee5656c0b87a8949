// Whether a tablet is still served while one machine floods the server, and
// what held connections cost. N idle and M busy connections (a request after
// another) come from 127.0.0.1 and 127.0.0.3 against the real server on
// loopback; a fresh request then comes from 127.0.0.2, as a tablet at another address. Run once
// with the default limits and once with the caps raised so that every idle
// connection is held, which gives the server's memory per connection.
// Usage: load_bench [IDLE [BUSY]] (defaults 1000 and 8). Prints two tables.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "fake_event_sink.hpp"
#include "fake_virtual_monitors.hpp"
#include "server/display_stream.hpp"
#include "server/server.hpp"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace vantrel;

const std::string page_request = "GET /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load_bench: %s\n", what.c_str());
    std::exit(1);
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// A blocking loopback connection from the given source address, or -1.
int connect_from(const char* source, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    timeval wait{10, 0};  // a hung server ends the attempt instead of the run
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return fd;
}

// One request on a fresh connection; whether a complete 200 answer came.
bool fetch_page(const char* source, std::uint16_t port) {
    const int fd = connect_from(source, port);
    if (fd < 0) return false;
    std::string answer;
    if (::send(fd, page_request.data(), page_request.size(), MSG_NOSIGNAL) == ssize_t(page_request.size())) {
        char buf[16384];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, std::size_t(n));
    }
    ::close(fd);
    return answer.starts_with("HTTP/1.1 200");
}

// The flooding machine, in a child process forked before any thread exists so
// that its connections and memory stay out of the server's.
class Flooder {
public:
    Flooder() {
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
    ~Flooder() {
        close(to_child_);
        waitpid(pid_, nullptr, 0);
    }

    // Opens `idle` silent connections (from 127.0.0.1, or spread over 127.0.1.x)
    // and starts `busy` requesting loops from 127.0.0.3; returns once the idle ones are open.
    void start(std::uint16_t port, int idle, int busy, bool spread) {
        const int request[4] = {port, idle, busy, spread};
        char ok = 0;
        if (write(to_child_, request, sizeof request) != sizeof request || read(from_child_, &ok, 1) != 1 || !ok)
            fail("the flood could not start");
    }
    // Closes everything; returns the busy loops' completed requests.
    long stop() {
        const char stop = 0;
        long served = 0;
        if (write(to_child_, &stop, 1) != 1 || read(from_child_, &served, sizeof served) != sizeof served)
            fail("the flood did not stop");
        return served;
    }

private:
    [[noreturn]] static void serve(int in, int out) {
        int request[4];
        while (read(in, request, sizeof request) == sizeof request) {
            const auto port = std::uint16_t(request[0]);
            std::vector<int> idle;
            for (int i = 0; i < request[1]; ++i) {
                char source[32] = "127.0.0.1";
                if (request[3]) std::snprintf(source, sizeof source, "127.0.1.%d", 1 + i % 250);
                const int fd = connect_from(source, port);
                if (fd >= 0) idle.push_back(fd);
            }
            std::atomic<bool> stopping{false};
            std::atomic<long> served{0};
            std::vector<std::thread> busy;
            for (int i = 0; i < request[2]; ++i)
                busy.emplace_back([&] {
                    while (!stopping)
                        if (fetch_page("127.0.0.3", port)) ++served;
                });
            const char ok = idle.size() == std::size_t(request[1]);
            if (write(out, &ok, 1) != 1) _exit(1);
            char byte;
            if (read(in, &byte, 1) != 1) _exit(0);
            stopping = true;
            for (auto& t : busy) t.join();
            for (int fd : idle) ::close(fd);
            const long total = served;
            if (write(out, &total, sizeof total) != sizeof total) _exit(1);
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int to_child_ = -1, from_child_ = -1;
};

std::uint16_t free_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// The real server with the fakes behind it and two runtime threads.
class Server {
public:
    explicit Server(server::ServerOptions options) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        server::ServerInputs in{
            .app = std::make_shared<fakes::FakeEventSink>(),
            .token = "BenchTok3nAbcDEF456ghiJKL789mnoP",
            .pin = "482913",
            .client_count = std::make_shared<std::atomic<std::uint32_t>>(0),
            // No tablet here greets, so the display is never made; the medium setting's rate and quality.
            .display = std::make_shared<DisplayStream>(std::make_shared<fakes::FakeVirtualMonitors>(), 30, 52),
            .audio_tx = make_broadcast<AudioChunk>(audio_channel_capacity).first,
            .session_end = SessionEnd::make(),
            .port = port,
            .listen_addresses = {},
            .clock = {},
            .wording = {},
        };
        task_ = server::start_server(io_.get_executor(), std::move(in), std::move(options));
        for (int i = 0; i < 1000 && !fetch_page("127.0.0.1", port); ++i) std::this_thread::sleep_for(10ms);
    }
    ~Server() {
        task_->cancel();
        work_.reset();
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    const std::uint16_t port = free_port();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
    std::vector<std::thread> threads_;
    std::unique_ptr<server::ServerTask> task_;
};

struct Probe {
    int served = 0, tries = 0;
    double median_ms = 0, worst_ms = 0;
};

// Fresh requests one after another from the address, each on a new connection.
Probe probe(const char* source, std::uint16_t port, int tries = 20) {
    Probe p;
    p.tries = tries;
    std::vector<double> ms;
    for (int i = 0; i < tries; ++i) {
        const auto start = Clock::now();
        if (fetch_page(source, port)) {
            ++p.served;
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    if (!ms.empty()) {
        std::sort(ms.begin(), ms.end());
        p.median_ms = ms[ms.size() / 2];
        p.worst_ms = ms.back();
    }
    return p;
}

void print_probe(const char* who, const Probe& p) {
    std::printf("  %-34s served %2d of %2d   median %7.2f ms   worst %7.2f ms\n", who, p.served, p.tries, p.median_ms,
                p.worst_ms);
}

}  // namespace

int main(int argc, char** argv) {
    alarm(300);
    const int idle = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int busy = argc > 2 ? std::atoi(argv[2]) : 8;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;  // room for the idle connections on both sides
    ::setrlimit(RLIMIT_NOFILE, &files);
    Flooder flood;  // before any thread exists

    {
        const server::ServerOptions defaults;
        Server s(defaults);
        flood.start(s.port, idle, busy, false);
        std::this_thread::sleep_for(500ms);
        std::printf("\nDefault limits (%zu per address, %zu in all): %d idle connections from 127.0.0.1, "
                    "%d busy from 127.0.0.3\n",
                    defaults.limits.connections_per_address, defaults.limits.connections, idle, busy);
        print_probe("a tablet at 127.0.0.2", probe("127.0.0.2", s.port));
        print_probe("another request from 127.0.0.1", probe("127.0.0.1", s.port, 5));
        const long served = flood.stop();
        std::printf("  busy loops completed %ld requests meanwhile\n", served);
    }
    {
        server::ServerOptions raised;
        raised.limits.connections_per_address = raised.limits.connections = std::size_t(idle) + 64;
        raised.limits.new_connections_per_second = 0;  // every connection held, however fast they come
        Server s(raised);
        std::this_thread::sleep_for(200ms);
        const auto before = resident_bytes();
        flood.start(s.port, idle, 0, true);
        std::this_thread::sleep_for(500ms);
        const auto after = resident_bytes();
        std::printf("\nCaps raised: %d idle connections held, from 250 addresses\n", idle);
        print_probe("a tablet at 127.0.0.2", probe("127.0.0.2", s.port));
        std::printf("  server memory per held connection: %.1f KiB (resident %.1f -> %.1f MiB)\n",
                    (double(after) - double(before)) / idle / 1024.0, double(before) / 1048576.0,
                    double(after) / 1048576.0);
        flood.stop();
    }
    return 0;
}
