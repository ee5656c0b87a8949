/*
 * Builds the handler the window shell calls for each page command. The handler first checks the
 * name against four exact names, then requires the argument text to parse as a JSON object, and
 * only then routes to the command and serializes its answer. For connect_display it also reads
 * four required string settings and an optional screens string into a SessionConfig carrying the
 * services' port. Every refusal comes back as the error side of the result, and the handler holds
 * state and services by reference.
 */
#include "main/dispatch.hpp"

#include <array>
#include <boost/json.hpp>

#include "main/commands.hpp"

namespace vantrel {
namespace {

using Result = std::expected<std::string, std::string>;

// The bridge's own refusals; none contains a word the panel maps to a specific text.
std::string refusal(std::string_view command, std::string_view why) {
    // For example, refusal("connect_display", "not JSON") gives "invalid arguments for
    // connect_display: not JSON".
    return "invalid arguments for " + std::string(command) + ": " + std::string(why);
}

std::expected<boost::json::object, std::string> argument_object(std::string_view command, std::string_view json) {
    boost::system::error_code ec;
    auto value = boost::json::parse(json, ec);
    if (ec) return std::unexpected(refusal(command, "not JSON"));
    // Commands without arguments must still send an object, so text such as "[]" is refused here.
    if (!value.is_object()) return std::unexpected(refusal(command, "not a JSON object"));
    return std::move(value.as_object());
}

// The four texts are read here, once, into the session's configuration.
std::expected<SessionConfig, std::string> connect_settings(const boost::json::object& args, std::uint16_t port) {
    std::string mode, quality, audio, resolution;
    // The pairs are checked in this order, and the loop stops at the first failing key. A call
    // missing both "mode" and "audio" is reported as missing "mode".
    const std::array<std::pair<const char*, std::string*>, 4> keys{{{"mode", &mode},
                                                                     {"quality", &quality},
                                                                     {"audio", &audio},
                                                                     {"resolution", &resolution}}};
    for (auto [key, target] : keys) {
        auto it = args.find(key);
        if (it == args.end()) return std::unexpected(refusal("connect_display", "missing \"" + std::string(key) + "\""));
        if (!it->value().is_string())
            return std::unexpected(refusal("connect_display", "\"" + std::string(key) + "\" must be a string"));
        *target = std::string(it->value().as_string());
    }
    // session_config turns unknown texts into defaults, so only a missing key or a non-string
    // value is refused, never an unrecognized word.
    auto config = session_config(mode, quality, audio, resolution, port);
    // Optional: a panel or script that does not know it shares one screen, as before.
    if (auto it = args.find("screens"); it != args.end()) {
        if (!it->value().is_string()) return std::unexpected(refusal("connect_display", "\"screens\" must be a string"));
        config.screens = screens_mode(it->value().as_string());
    }
    return config;
}

}  // namespace

platform::CommandHandler make_command_handler(AppState& state, const AppServices& services) {
    return [&state, &services](std::string_view name, std::string_view json_args) -> Result {
        // The name is checked before the arguments: an unknown name with malformed arguments is
        // reported as an unknown command.
        const bool known = name == "list_devices" || name == "get_status" || name == "connect_display" ||
                           name == "disconnect_display";
        if (!known) return std::unexpected("unknown command: " + std::string(name));
        auto args = argument_object(name, json_args);
        if (!args) return std::unexpected(args.error());

        if (name == "list_devices") return to_json(list_devices(state));
        if (name == "get_status") return to_json(get_status(state));
        if (name == "disconnect_display") {
            disconnect_display(state);
            // A disconnect with no open session also answers JSON null, because disconnect_display
            // returns early in that case.
            return std::string("null");
        }
        // Only connect_display reaches this point, since the other three names have already
        // returned.
        auto settings = connect_settings(*args, services.port);
        if (!settings) return std::unexpected(settings.error());
        auto info = connect_display(state, services, *settings);
        if (!info) return std::unexpected(info.error());
        return to_json(*info);
    };
}

}  // namespace vantrel
