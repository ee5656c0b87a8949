#include "server/connection_limiter.hpp"

#include <algorithm>

namespace vantrel::server {

std::optional<ConnectionLimiter::Lease> ConnectionLimiter::admit(const boost::asio::ip::address& address,
                                                                 std::function<void()> close) {
    std::function<void()> make_room;
    std::optional<Lease> lease;
    {
        std::lock_guard lock(mutex_);
        const auto held = by_address_.find(address);
        if ((held == by_address_.end() ? 0 : held->second) >= per_address_) return std::nullopt;
        if (open_.size() >= overall_) {
            // The oldest has had the longest to show the token; a tablet's
            // connection shows it with its first request.
            auto oldest =
                std::find_if(open_.begin(), open_.end(), [](const auto& c) { return !c.second.authenticated; });
            if (oldest == open_.end()) return std::nullopt;
            make_room = std::move(oldest->second.close);
            forget(oldest);
        }
        const auto id = next_id_++;
        open_.emplace(id, Connection{address, std::move(close)});
        ++by_address_[address];
        lease.emplace(shared_from_this(), id);
    }
    if (make_room) make_room();
    return lease;
}

void ConnectionLimiter::forget(std::map<std::uint64_t, Connection>::iterator it) {
    auto count = by_address_.find(it->second.address);
    if (count != by_address_.end() && --count->second == 0) by_address_.erase(count);
    open_.erase(it);
}

void ConnectionLimiter::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Gone already when it made room for another.
    if (auto it = open_.find(id); it != open_.end()) forget(it);
}

bool ConnectionLimiter::authenticate(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(id);
    if (it == open_.end()) return false;
    it->second.authenticated = true;
    return true;
}

std::size_t ConnectionLimiter::open_connections() {
    std::lock_guard lock(mutex_);
    return open_.size();
}

}  // namespace vantrel::server
