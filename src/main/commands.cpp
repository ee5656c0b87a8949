#include "main/commands.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/json.hpp>
#include <cstdio>

#include "common/broadcast.hpp"
#include "main/address.hpp"
#include "main/advertise.hpp"
#include "main/secrets.hpp"
#include "main/settings.hpp"

namespace vantrel {

// Wi-Fi: every network the computer is on. Cable: only the address the URL
// names (the tethered link) and the computer itself, so that a session meant
// for the cable is not open to the Wi-Fi or office network as well.
std::vector<boost::asio::ip::address_v4> listen_addresses(ConnectionMode mode, const std::string& url_address) {
    if (mode != ConnectionMode::cable) return {};
    const auto loopback = boost::asio::ip::address_v4::loopback();
    std::vector<boost::asio::ip::address_v4> addresses{loopback};
    boost::system::error_code ec;
    const auto chosen = boost::asio::ip::make_address_v4(url_address, ec);
    if (!ec && chosen != loopback) addresses.push_back(chosen);  // the loopback host name parses as none
    return addresses;
}

std::expected<ConnectInfo, std::string> connect_display(AppState& state, const AppServices& services,
                                                        const SessionConfig& config) {
    std::lock_guard lock(state.session_mutex);
    if (state.session) return std::unexpected(std::string(error_already_connected));

    // The panel's text stays the same whatever the cause; the platform's own
    // reason (no Xorg session, a refused permission) goes to standard error.
    auto& screen = *services.platform.screen;
    if (auto allowed = screen.check_capture_access(); !allowed) {
        if (auto asked = screen.request_capture_access(); !asked) {
            std::fprintf(stderr, "screen capture unavailable: %s\n", asked.error().c_str());
            return std::unexpected(std::string(error_permission_denied));
        }
    }
    // A tablet whose touches silently do nothing is worse than no session.
    if (auto input = screen.check_input_access(); !input) {
        std::fprintf(stderr, "input unavailable: %s\n", input.error().c_str());
        return std::unexpected(std::string(error_input_permission_denied));
    }

    // Cable mode promises a session only the cable reaches: with no tablet
    // on a cable, the next address would be the Wi-Fi's, open to everyone on it.
    if (config.mode == ConnectionMode::cable && !cable_address(*services.platform.interfaces))
        return std::unexpected(std::string(error_no_cable));

    const auto quality = quality_setting(config.quality);
    auto token = generate_token();
    auto pin = generate_pin();
    auto client_count = std::make_shared<std::atomic<std::uint32_t>>(0);
    // Each its own: the window lists the tablets' screens as they change.
    DisplayStream::Options display_options;
    display_options.screens = config.screens;
    // Scaled: the monitor has the tablet's device pixels (the address asks
    // for them as with Retina), drawn at two pixels a point.
    if (config.resolution == Resolution::scaled) display_options.scale = 2;
    display_options.on_note = [](const std::string& note) { std::fprintf(stderr, "vantrel: %s\n", note.c_str()); };
    display_options.on_screens = [app = services.app](const std::vector<ScreenInfo>& screens) {
        if (!app) return;
        boost::json::array list;
        for (const auto& s : screens)
            list.push_back(boost::json::object{
                {"id", s.display_id}, {"width", s.size.width}, {"height", s.size.height}, {"viewers", s.viewers}});
        app->emit("screens", boost::json::serialize(list));
    };
    auto display = std::make_shared<DisplayStream>(services.platform.monitors, quality.fps, quality.jpeg_quality,
                                                   std::move(display_options));

    // The channel exists whatever the audio setting; audio sockets subscribe later.
    auto [audio_tx, first_rx] = make_broadcast<AudioChunk>(audio_channel_capacity);
    { auto dropped = std::move(first_rx); }

    std::optional<audio_out::AudioCapture> audio_capture;
    double sample_rate = 0;
    std::uint32_t channels = 0;
    auto started = audio_out::start(config.audio, *services.platform.audio, audio_tx);
    if (!started) {
        std::fprintf(stderr, "audio capture unavailable: %s\n", started.error().c_str());
    } else if (*started) {
        audio_capture = std::move(*started);
        sample_rate = audio_capture->sample_rate();
        channels = audio_capture->channels();
    }

    // Chosen before the server starts: in cable mode it listens there alone.
    const auto address = choose_address(config.mode, *services.platform.interfaces);
    auto session_end = SessionEnd::make();
    server::ServerInputs inputs{
        .app = services.app,
        .token = token,
        .pin = pin,
        .client_count = client_count,
        .display = display,
        .audio_tx = audio_tx,
        .sample_rate = sample_rate,
        .channels = channels,
        .session_end = session_end,
        .port = config.port,
        .listen_addresses = listen_addresses(config.mode, address),
        .clock = services.platform.clock,
        .wording = services.platform.wording,
    };
    auto server_task = server::start_server(services.executor, std::move(inputs));

    auto url = build_url(address, config.port, token, config.resolution);
    auto svg = qr_svg(url);
    // A cable session is not announced to the whole network.
    std::unique_ptr<platform::MdnsRegistration> registration;
    if (config.mode != ConnectionMode::cable) registration = advertise(*services.platform.mdns, config.port);

    ConnectInfo info{url, std::move(svg), pin, audio_capture.has_value()};
    Session session;
    session.display = std::move(display);
    session.server_task = std::move(server_task);
    session.url = std::move(url);
    session.client_count = std::move(client_count);
    session.mdns = std::move(registration);
    session.audio_capture = std::move(audio_capture);
    session.session_end = std::move(session_end);
    state.session = std::move(session);
    return info;
}

void disconnect_display(AppState& state) {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return;
    Session session = std::move(*state.session);
    state.session.reset();

    if (session.server_task) session.server_task->cancel();
    // Waits for input being applied, then ends every stream and audio socket:
    // no input of this session reaches the desktop after this returns. Closing
    // before the display goes also stops a greeting that arrives meanwhile
    // from making a display that would outlive the disconnect.
    session.session_end->close();
    session.display->close();
    session.release();
}

Status get_status(AppState& state) {
    std::lock_guard lock(state.session_mutex);
    if (!state.session) return {};
    return Status{true, state.session->client_count->load(), state.session->url};
}

std::vector<Device> list_devices(const AppState& state) {
    if (!state.discovery) return {};
    return state.discovery->list_devices();
}

std::string to_json(const ConnectInfo& info) {
    boost::json::object o;
    o["url"] = info.url;
    o["qr_svg"] = info.qr_svg;
    o["pin"] = info.pin;
    o["audio_ok"] = info.audio_ok;
    return boost::json::serialize(o);
}

std::string to_json(const Status& status) {
    boost::json::object o;
    o["connected"] = status.connected;
    o["clients"] = status.clients;
    if (status.url) o["url"] = *status.url;
    else o["url"] = nullptr;
    return boost::json::serialize(o);
}

std::string to_json(const std::vector<Device>& devices) {
    boost::json::array a;
    for (const auto& d : devices) {
        boost::json::object o;
        o["name"] = d.name;
        o["kind"] = d.kind;
        a.push_back(std::move(o));
    }
    return boost::json::serialize(a);
}

}  // namespace vantrel
