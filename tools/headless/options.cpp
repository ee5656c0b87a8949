/*
 * Turns the runner's argument list into an Options value or the message refusing it, and builds
 * the usage and version text. parse_options reads the arguments once from left to right. Flags set
 * booleans and --port is read as a number. Every other name is looked up in the choices table,
 * whose member pointers say which Options string takes the checked value. A repeated option
 * overwrites the earlier one, and the first bad argument ends the parse.
 */
#include "options.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "main/identity.hpp"

namespace vantrel::headless {
namespace {

// One enumerated option: its flag, the Options field it writes and the only values it accepts.
struct Choice {
    const char* name;
    std::string Options::*target;
    std::vector<std::string> values;
};

// Built once on first use; the array size must equal the number of rows.
const std::array<Choice, 5>& choices() {
    static const std::array<Choice, 5> table{{
        {"--mode", &Options::mode, {"wifi", "cable"}},
        {"--quality", &Options::quality, {"low", "medium", "high"}},
        {"--audio", &Options::audio, {"both", "tablet", "off"}},
        {"--resolution", &Options::resolution, {"retina", "scaled", "standard"}},
        {"--screens", &Options::screens, {"share", "each"}},
    }};
    return table;
}

}  // namespace

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // "--mode=cable" splits into name "--mode" and value "cable". Only names beginning "--"
        // are split, so "-h=x" stays whole and is refused as unknown.
        if (auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // An inline value wins. Otherwise the next argument is consumed and i advances so the loop
        // skips it. A trailing "--mode" has nothing to take and fails.
        auto take_value = [&]() -> std::expected<std::string, std::string> {
            if (value) return *value;
            if (i + 1 >= args.size()) return std::unexpected("option " + name + " needs a value");
            return args[++i];
        };
        // Rejects forms such as "--json=1" before the flags below could accept them.
        if ((name == "--json" || name == "--help" || name == "-h" || name == "--version") && value)
            return std::unexpected("option " + name + " takes no value");
        if (name == "--json") {
            options.json = true;
            continue;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version") {
            options.version = true;
            continue;
        }
        if (name == "--port") {
            auto text = take_value();
            if (!text) return std::unexpected(text.error());
            unsigned port = 0;
            auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), port);
            // The whole text must be digits. "80x", "0" and "70000" are refused, and "-1" fails in
            // from_chars itself.
            if (ec != std::errc() || end != text->data() + text->size() || port == 0 || port > 65535)
                return std::unexpected("invalid port: " + *text);
            options.port = static_cast<std::uint16_t>(port);
            continue;
        }
        auto choice = std::find_if(choices().begin(), choices().end(), [&](const Choice& c) { return name == c.name; });
        if (choice == choices().end()) return std::unexpected("unknown option: " + name);
        auto text = take_value();
        if (!text) return std::unexpected(text.error());
        // Values match exactly, so "High" is refused.
        if (std::find(choice->values.begin(), choice->values.end(), *text) == choice->values.end())
            return std::unexpected("invalid value for " + name + ": " + *text);
        // Writes through the member pointer, e.g. Options::quality for "--quality".
        options.*(choice->target) = *text;
    }
    return options;
}

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [--mode wifi|cable] [--quality low|medium|high] [--audio both|tablet|off]\n"
           "       [--resolution retina|scaled|standard] [--screens share|each] [--json]\n"
           "       " + program + " --help | --version\n"
           "Opens a Vantrel display session without the window and prints the address, the PIN\n"
           "and the QR code for the tablet; runs until interrupted (Ctrl+C or SIGTERM), then\n"
           "disconnects. Defaults: --mode wifi --quality medium --audio both --resolution retina\n"
           "--screens share. With --screens each, every tablet gets a screen of its own size.\n"
           "--resolution scaled makes the screen of the tablet's own pixels, drawn twice as large\n"
           "(sharp and readable) where the desktop can; elsewhere it is as retina.\n"
           "--json prints only JSON lines: the session first, then one line per event.\n"
           "The desktop is the X display named by $DISPLAY, which must be an Xorg server (not XWayland),\n"
           "or in a Wayland session GNOME's, reached through the session bus, or sway's, reached\n"
           "through $SWAYSOCK.\n";
}

std::string version_line() { return "vantrel-headless " + std::string(identity::version) + "\n"; }

}  // namespace vantrel::headless
