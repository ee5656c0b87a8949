// The state every request and socket handler receives: the server's inputs,
// its PIN guard, its limits and its connection count. Copies share the guard,
// slot, counter, channels and connection count.
#pragma once

#include <memory>

#include "server/connection_limiter.hpp"
#include "server/pages.hpp"
#include "server/pairing.hpp"
#include "server/server.hpp"
#include "server/server_options.hpp"

namespace vantrel::server {

struct ServerState {
    std::shared_ptr<const ServerInputs> inputs;
    std::shared_ptr<SharedPinGuard> pin_guard;
    std::shared_ptr<const ServerOptions> options;
    std::shared_ptr<ConnectionLimiter> connections;
    std::shared_ptr<const ServedPages> pages{};  // in the inputs' words
};

// A fresh state: unlocked, no failures, not used, no connection open, the
// pages in the inputs' words. Without host names, the defaults with the
// computer's own name are allowed.
ServerState make_server_state(ServerInputs inputs, ServerOptions options = {});

}  // namespace vantrel::server
