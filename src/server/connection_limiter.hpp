// Counts the server's open connections per client address and in all, so that
// one machine's flood leaves room for the tablets at other addresses, and
// idle sockets of a few machines cannot keep out a tablet that has the token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
        Lease(std::shared_ptr<ConnectionLimiter> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) noexcept = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            if (owner_) owner_->release(id_);
        }
        // The connection has shown the token or the PIN: it keeps its place
        // from now on. False when it was already told to make room; it must
        // then answer nothing more.
        bool authenticate() { return owner_ && owner_->authenticate(id_); }

    private:
        std::shared_ptr<ConnectionLimiter> owner_;
        std::uint64_t id_;
    };

    static std::shared_ptr<ConnectionLimiter> make(std::size_t per_address, std::size_t overall) {
        return std::shared_ptr<ConnectionLimiter>(new ConnectionLimiter(per_address, overall));
    }

    // A place for a connection from the address, or nothing when the address
    // is at its cap, or the server is and every connection there has
    // authenticated. At the server's cap the oldest connection that has not
    // authenticated gives its place up: it stops counting at once, and its
    // close, given when it was admitted, is called on this thread to end it.
    std::optional<Lease> admit(const boost::asio::ip::address& address, std::function<void()> close);

    std::size_t open_connections();

private:
    struct Connection {
        boost::asio::ip::address address;
        std::function<void()> close;
        bool authenticated = false;
    };

    ConnectionLimiter(std::size_t per_address, std::size_t overall) : per_address_(per_address), overall_(overall) {}
    void release(std::uint64_t id);
    bool authenticate(std::uint64_t id);
    void forget(std::map<std::uint64_t, Connection>::iterator it);  // with the mutex held

    const std::size_t per_address_;
    const std::size_t overall_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, Connection> open_;  // in the order they were admitted
    std::map<boost::asio::ip::address, std::size_t> by_address_;
};

}  // namespace vantrel::server
