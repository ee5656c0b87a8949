// Counts the server's open connections per client address and in all, so that
// one machine's flood leaves room for the tablets at other addresses, and
// idle sockets of a few machines cannot keep out a tablet that has the token.
#pragma once

#include <chrono>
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
        // A request came without the token or the PIN: at the cap, the
        // connection may make room from now on.
        void unauthenticated_request() {
            if (owner_) owner_->unauthenticated_request(id_);
        }

    private:
        std::shared_ptr<ConnectionLimiter> owner_;
        std::uint64_t id_;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Limits {
        std::size_t per_address = 32;
        std::size_t overall = 256;
        std::chrono::milliseconds eviction_grace{0};
        std::size_t new_per_second = 0;  // 0: no rate limit
        Clock clock{};                   // steady_clock when empty
    };

    static std::shared_ptr<ConnectionLimiter> make(Limits limits) {
        return std::shared_ptr<ConnectionLimiter>(new ConnectionLimiter(std::move(limits)));
    }
    static std::shared_ptr<ConnectionLimiter> make(std::size_t per_address, std::size_t overall) {
        return make(Limits{.per_address = per_address, .overall = overall});
    }

    // A place for a connection from the address, or nothing when the address
    // is at its cap or opens connections faster than its rate, or the server
    // is at its cap and no connection there may make room. At the server's
    // cap the oldest connection that has not authenticated, and that sent a
    // request without credentials or outlived the grace, gives its place up:
    // it stops counting at once, and its close, given when it was admitted,
    // is called on this thread to end it.
    std::optional<Lease> admit(const boost::asio::ip::address& address, std::function<void()> close);

    std::size_t open_connections();

private:
    struct Connection {
        boost::asio::ip::address address;
        std::function<void()> close;
        std::chrono::steady_clock::time_point admitted;
        bool authenticated = false;
        bool asked_without_credentials = false;
    };
    // Each address's new connections, as a bucket of tokens refilled at the rate.
    struct Rate {
        double tokens = 0;
        std::chrono::steady_clock::time_point updated;
    };

    explicit ConnectionLimiter(Limits limits) : limits_(std::move(limits)) {
        if (!limits_.clock) limits_.clock = [] { return std::chrono::steady_clock::now(); };
    }
    void release(std::uint64_t id);
    bool authenticate(std::uint64_t id);
    void unauthenticated_request(std::uint64_t id);
    void forget(std::map<std::uint64_t, Connection>::iterator it);  // with the mutex held
    bool take_rate_token(const boost::asio::ip::address& address, std::chrono::steady_clock::time_point now);

    Limits limits_;
    std::mutex mutex_;
    std::uint64_t next_id_ = 0;
    std::map<std::uint64_t, Connection> open_;  // in the order they were admitted
    std::map<boost::asio::ip::address, std::size_t> by_address_;
    std::map<boost::asio::ip::address, Rate> rates_;
};

}  // namespace vantrel::server
