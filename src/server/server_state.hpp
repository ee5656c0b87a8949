// The state every request and socket handler receives: the server's inputs
// and its PIN guard. Copies share the guard, slot, counter and channels.
#pragma once

#include <memory>

#include "server/pages.hpp"
#include "server/pairing.hpp"
#include "server/server.hpp"

namespace vantrel::server {

struct ServerState {
    ServerInputs inputs;
    std::shared_ptr<SharedPinGuard> pin_guard;
    std::shared_ptr<const ServedPages> pages;
};

// A fresh state: unlocked, no failures, not used, the pages in the inputs' words.
inline ServerState make_server_state(ServerInputs inputs) {
    auto pages = std::make_shared<const ServedPages>(make_served_pages(inputs.wording));
    return ServerState{std::move(inputs), std::make_shared<SharedPinGuard>(), std::move(pages)};
}

}  // namespace vantrel::server
