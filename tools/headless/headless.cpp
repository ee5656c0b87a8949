// vantrel-headless: the window's connect and disconnect for machines without
// a desktop window, scripts and tests. Prints the address, the PIN and the QR
// code (or JSON lines), follows the session's events and the nearby devices,
// and disconnects cleanly on SIGINT or SIGTERM.
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "main/app_state.hpp"
#include "main/commands.hpp"
#include "main/dispatch.hpp"
#include "main/identity.hpp"
#include "main/runtime.hpp"
#include "main/startup.hpp"
#include "platform/os.hpp"
#include "options.hpp"
#include "terminal_qr.hpp"

namespace {

using namespace vantrel;

// "1280×800 (1 page), 1024×768 (waiting for its tablet)".
std::string screen_list(const boost::json::array& screens) {
    std::string out;
    for (const auto& s : screens) {
        const auto& o = s.as_object();
        if (!out.empty()) out += ", ";
        out += std::to_string(o.at("width").as_int64()) + "\u00d7" + std::to_string(o.at("height").as_int64());
        const auto viewers = o.at("viewers").as_int64();
        out += viewers == 0 ? " (waiting for its tablet)" : " (" + std::to_string(viewers) + (viewers == 1 ? " page)" : " pages)");
    }
    return out.empty() ? "none" : out;
}

// Prints events as they come from the server's threads, one whole line at a time.
class PrintingSink final : public platform::EventSink {
public:
    explicit PrintingSink(bool json) : json_(json) {}

    void emit(std::string_view event, std::string_view payload) override {
        if (json_) {
            line("{\"event\":" + boost::json::serialize(boost::json::string(event)) + ",\"payload\":" +
                 std::string(payload) + "}");
        } else if (event == "clients") {
            line("Viewers: " + std::string(payload));
        } else if (event == "streaming-started") {
            line("Streaming started (virtual display " + std::string(payload) + ")");
        } else if (event == "screens") {
            line("Tablets' screens: " + screen_list(boost::json::parse(payload).as_array()));
        } else if (event == "display-error") {
            line("The tablet's display could not be made: " +
                 std::string(boost::json::parse(payload).as_string()));
        }
    }

    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    bool json_;
    std::mutex mutex_;
};

std::string device_names(const boost::json::array& devices) {
    std::string out;
    for (const auto& d : devices) {
        if (!out.empty()) out += ", ";
        out += std::string(d.at("name").as_string()) + " (" + std::string(d.at("kind").as_string()) + ")";
    }
    return out.empty() ? "none" : out;
}

void print_session(PrintingSink& out, const headless::Options& options, const boost::json::object& info) {
    const std::string url(info.at("url").as_string());
    std::string text = "Vantrel " + std::string(identity::version) + ": extended display session open.\n\n";
    text += "Open this address in your tablet's browser:\n\n    " + url + "\n\n";
    if (options.mode == "cable")
        text += "Plug the tablet in via USB-C, enable network tethering, then open the address.\n\n";
    if (auto qr = headless::terminal_qr(url, ::isatty(STDOUT_FILENO)); !qr.empty())
        text += "or scan the QR code:\n\n" + qr + "\n";
    text += "PIN (for a browser without the address's token): " + std::string(info.at("pin").as_string()) + "\n";
    if (options.audio == "off") text += "Audio: not streamed\n";
    else if (info.at("audio_ok").as_bool()) text += "Audio: streaming\n";
    else text += "Audio: unavailable\n";
    text += "\nPress Ctrl+C to disconnect.";
    out.line(text);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string program = argc > 0 ? argv[0] : "vantrel-headless";
    auto options = headless::parse_options(args);
    if (!options) {
        std::fprintf(stderr, "%s: %s\n%s", program.c_str(), options.error().c_str(),
                     headless::usage(program).c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(headless::usage(program).c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::fputs(headless::version_line().c_str(), stdout);
        return 0;
    }

    // Writing to a socket the tablet closed must be an error, not the end of the process.
    platform::ignore_broken_pipe();
    // Stop requests are taken by the main loop below only; held before any thread exists.
    platform::hold_stop_signals();

    auto sink = std::make_shared<PrintingSink>(options->json);
    // Declared first, released last: the discovery and the session use its services.
    AppServices services;
    services.platform = platform::make_platform(/*with_window=*/false);
    AppState state;
    services.app = sink;
    state.discovery = Discovery::start(*services.platform.mdns);
    Runtime runtime;
    services.executor = runtime.executor();
    if (options->port) services.port = *options->port;
    auto commands = make_command_handler(state, services);

    const auto request = boost::json::serialize(boost::json::object{{"mode", options->mode},
                                                                    {"quality", options->quality},
                                                                    {"audio", options->audio},
                                                                    {"resolution", options->resolution},
                                                                    {"screens", options->screens}});
    auto answer = commands("connect_display", request);
    if (!answer) {
        // The platform's own reason (for example no Xorg session) is already on standard error.
        std::fprintf(stderr, "%s: could not connect: %s\n", program.c_str(), answer.error().c_str());
        return 1;
    }
    if (options->json) sink->line(*answer);
    else print_session(*sink, *options, boost::json::parse(*answer).as_object());

    // The device list is checked as often as the window's panel does.
    std::string devices = "[]";
    for (;;) {
        if (auto devices_now = commands("list_devices", "{}"); devices_now && *devices_now != devices) {
            devices = *devices_now;
            if (options->json) sink->line("{\"event\":\"devices\",\"payload\":" + devices + "}");
            else sink->line("Nearby devices: " + device_names(boost::json::parse(devices).as_array()));
        }
        if (platform::wait_for_stop_signal(std::chrono::seconds(3))) break;
    }

    // The viewers' handlers end on the runtime's threads just after the
    // disconnect; let them let go of what their tablets held and report
    // "clients" 0 before the runtime stops.
    end_session_for_exit(state);
    if (!options->json) sink->line("Disconnected.");
    return 0;
}
