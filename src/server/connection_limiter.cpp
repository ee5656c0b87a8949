/*
 * Admits connections under three limits, all guarded by mutex_: a count per address, a per-address
 * token bucket on new connections, and an overall count. When the overall limit is reached, the
 * oldest connection that is not authenticated and is eligible for eviction is closed to make room.
 * Each admitted connection gets an id in a Lease. release, authenticate and
 * unauthenticated_request find the connection by that id.
 */
#include "server/connection_limiter.hpp"

#include <algorithm>

namespace vantrel::server {

std::optional<ConnectionLimiter::Lease> ConnectionLimiter::admit(const boost::asio::ip::address& address,
                                                                 std::function<void()> close) {
    // The evicted connection's close callback runs only after the lock is released, so a callback
    // that calls release does not wait on mutex_ held here.
    std::function<void()> make_room;
    std::optional<Lease> lease;
    {
        std::lock_guard lock(mutex_);
        const auto now = limits_.clock();
        const auto held = by_address_.find(address);
        // The count is checked before a token is taken, so refusals by count leave the bucket
        // untouched.
        if ((held == by_address_.end() ? 0 : held->second) >= limits_.per_address) return std::nullopt;
        if (!take_rate_token(address, now)) return std::nullopt;
        if (open_.size() >= limits_.overall) {
            // The oldest has had the longest to show the token; a tablet's
            // connection shows it with its first request, which a slow
            // network may hold back for a moment.
            auto oldest = std::find_if(open_.begin(), open_.end(), [&](const auto& c) {
                const Connection& o = c.second;
                return !o.authenticated &&
                       (o.asked_without_credentials || now - o.admitted >= limits_.eviction_grace);
            });
            if (oldest == open_.end()) return std::nullopt;
            make_room = std::move(oldest->second.close);
            forget(oldest);
        }
        const auto id = next_id_++;
        open_.emplace(id, Connection{address, std::move(close), now});
        ++by_address_[address];
        // shared_from_this requires that the limiter be owned by a shared_ptr.
        lease.emplace(shared_from_this(), id);
    }
    if (make_room) make_room();
    return lease;
}

bool ConnectionLimiter::take_rate_token(const boost::asio::ip::address& address,
                                        std::chrono::steady_clock::time_point now) {
    // Zero turns the rate limit off.
    if (limits_.new_per_second == 0) return true;
    const double burst = double(limits_.new_per_second);
    // A new address starts with a full bucket, which refills at burst tokens per second up to
    // burst; with 4 per second, an empty bucket holds 2 tokens half a second later.
    auto [it, fresh] = rates_.try_emplace(address, Rate{burst, now});
    Rate& rate = it->second;
    const double elapsed = std::chrono::duration<double>(now - rate.updated).count();
    rate.tokens = std::min(burst, rate.tokens + elapsed * burst);
    rate.updated = now;
    // Full buckets say nothing an absent entry would not: the map stays as
    // small as the set of addresses opening connections now.
    for (auto r = rates_.begin(); r != rates_.end() && rates_.size() > 1024;) {
        if (r != it && now - r->second.updated >= std::chrono::seconds(1))
            r = rates_.erase(r);
        else
            ++r;
    }
    // A connection needs a whole token; 0.9 is refused and is kept for the next try.
    if (rate.tokens < 1) return false;
    rate.tokens -= 1;
    return true;
}

void ConnectionLimiter::forget(std::map<std::uint64_t, Connection>::iterator it) {
    auto count = by_address_.find(it->second.address);
    // Dropping an address at zero keeps by_address_ limited to addresses with open connections.
    if (count != by_address_.end() && --count->second == 0) by_address_.erase(count);
    open_.erase(it);
}

void ConnectionLimiter::release(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Gone already when it made room for another.
    if (auto it = open_.find(id); it != open_.end()) forget(it);
}

void ConnectionLimiter::unauthenticated_request(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Already authenticated connections are not marked, so they stay out of eviction.
    if (auto it = open_.find(id); it != open_.end() && !it->second.authenticated)
        it->second.asked_without_credentials = true;
}

bool ConnectionLimiter::authenticate(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(id);
    // False once the connection has been released or evicted.
    if (it == open_.end()) return false;
    it->second.authenticated = true;
    return true;
}

std::size_t ConnectionLimiter::open_connections() {
    std::lock_guard lock(mutex_);
    return open_.size();
}

}  // namespace vantrel::server
