// The state every request and socket handler receives: the server's inputs
// and its PIN guard. Copies share the guard, slot, counter and channels.
#pragma once

#include <memory>

#include "server/pairing.hpp"
#include "server/server.hpp"

namespace vantrel::server {

struct ServerState {
    std::shared_ptr<const ServerInputs> inputs;
    std::shared_ptr<SharedPinGuard> pin_guard;
};

// A fresh state: unlocked, no failures, not used.
inline ServerState make_server_state(ServerInputs inputs) {
    return ServerState{std::make_shared<const ServerInputs>(std::move(inputs)), std::make_shared<SharedPinGuard>()};
}

}  // namespace vantrel::server
