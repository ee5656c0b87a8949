// Counts the server's open connections per client address and in all, so that
// one machine's flood leaves room for the tablets at other addresses.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/address.hpp>

namespace vantrel::server {

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
public:
    // Holds one admitted connection's place until destroyed.
    class Lease {
    public:
        Lease(std::shared_ptr<ConnectionLimiter> owner, boost::asio::ip::address address)
            : owner_(std::move(owner)), address_(std::move(address)) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (owner_) owner_->release(address_);
        }

    private:
        std::shared_ptr<ConnectionLimiter> owner_;
        boost::asio::ip::address address_;
    };

    static std::shared_ptr<ConnectionLimiter> make(std::size_t per_address, std::size_t overall) {
        return std::shared_ptr<ConnectionLimiter>(new ConnectionLimiter(per_address, overall));
    }

    // A place for a connection from the address, or nothing when it or the
    // server is at its cap.
    std::optional<Lease> admit(const boost::asio::ip::address& address);

    std::size_t open_connections();

private:
    ConnectionLimiter(std::size_t per_address, std::size_t overall) : per_address_(per_address), overall_(overall) {}
    void release(const boost::asio::ip::address& address);

    const std::size_t per_address_;
    const std::size_t overall_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::map<boost::asio::ip::address, std::size_t> by_address_;
};

}  // namespace vantrel::server
