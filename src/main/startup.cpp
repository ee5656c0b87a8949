#include "main/startup.hpp"

#include <cstdio>
#include <thread>

#include "main/commands.hpp"
#include "main/dispatch.hpp"
#include "main/identity.hpp"
#include "main/panel_assets.hpp"
#include "main/runtime.hpp"
#include "platform/os.hpp"

namespace vantrel {

platform::WindowConfig main_window_config(const platform::HostWording& wording) {
    platform::WindowConfig config;
    config.app_id = std::string(identity::identifier);
    config.title = std::string(identity::product_name);
    config.width = 560;
    config.height = 640;
    config.resizable = false;
    config.entry = "index.html";
    config.assets = panel_assets();
    config.host_system = wording.system;
    return config;
}

void end_session_for_exit(AppState& state, std::chrono::milliseconds patience) {
    std::shared_ptr<std::atomic<std::uint32_t>> viewers;
    {
        std::lock_guard lock(state.session_mutex);
        if (state.session) viewers = state.session->client_count;
    }
    disconnect_display(state);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (viewers && viewers->load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

int run_app(platform::Platform platform) {
    platform::ignore_broken_pipe();
    if (!platform.shell) {
        std::fprintf(stderr, "error while running Vantrel: no window shell on this system\n");
        return 1;
    }

    // `platform` (a parameter) outlives every local: the discovery's browses
    // and the session's members hold on to its services until the end.
    AppState state;
    state.discovery = Discovery::start(*platform.mdns);
    Runtime runtime;
    const AppServices services{platform, platform.shell, runtime.executor()};
    auto handler = make_command_handler(state, services);

    auto ran = platform.shell->run(main_window_config(platform.wording), std::move(handler));
    if (!ran) {
        std::fprintf(stderr, "error while running Vantrel: %s\n", ran.error().c_str());
        return 1;
    }
    // Closing the window with a session open still removes the virtual monitor
    // (on X11 it would otherwise outlive the process) and lets go of whatever
    // a tablet held pressed.
    end_session_for_exit(state);
    return 0;
}

}  // namespace vantrel
