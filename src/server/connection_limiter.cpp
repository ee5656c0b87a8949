#include "server/connection_limiter.hpp"

namespace vantrel::server {

std::optional<ConnectionLimiter::Lease> ConnectionLimiter::admit(const boost::asio::ip::address& address) {
    std::lock_guard lock(mutex_);
    if (total_ >= overall_) return std::nullopt;
    auto& count = by_address_[address];
    if (count >= per_address_) {
        if (count == 0) by_address_.erase(address);
        return std::nullopt;
    }
    ++count;
    ++total_;
    return Lease(shared_from_this(), address);
}

void ConnectionLimiter::release(const boost::asio::ip::address& address) {
    std::lock_guard lock(mutex_);
    --total_;
    auto it = by_address_.find(address);
    if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
}

std::size_t ConnectionLimiter::open_connections() {
    std::lock_guard lock(mutex_);
    return total_;
}

}  // namespace vantrel::server
