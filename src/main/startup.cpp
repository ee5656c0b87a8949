#include "main/startup.hpp"

#include <csignal>
#include <cstdio>

#include "main/app_state.hpp"
#include "main/commands.hpp"
#include "main/dispatch.hpp"
#include "main/identity.hpp"
#include "main/panel_assets.hpp"
#include "main/runtime.hpp"

namespace vantrel {

platform::WindowConfig main_window_config(const platform::HostWording& wording) {
    platform::WindowConfig config;
    config.title = std::string(identity::product_name);
    config.width = 560;
    config.height = 640;
    config.resizable = false;
    config.entry = "index.html";
    config.assets = panel_assets();
    config.host_system = wording.system;
    return config;
}

int run_app(platform::Platform platform, std::shared_ptr<platform::WindowShell> shell) {
    // Writing to a socket the tablet closed must be an error, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);

    // `platform` (a parameter) outlives every local: the discovery's browses
    // and the session's members hold on to its services until the end.
    AppState state;
    state.discovery = Discovery::start(*platform.mdns);
    Runtime runtime;
    const AppServices services{platform, shell, runtime.executor()};
    auto handler = make_command_handler(state, services);

    auto ran = shell->run(main_window_config(platform.wording), std::move(handler));
    if (!ran) {
        std::fprintf(stderr, "error while running Vantrel: %s\n", ran.error().c_str());
        return 1;
    }
    // Closing the window with a session open still removes the virtual monitor:
    // on X11 it would otherwise outlive the process.
    disconnect_display(state);
    return 0;
}

}  // namespace vantrel
