// A bounded multi-receiver broadcast channel: every receiver sees every item
// sent after it subscribed; a receiver that falls more than the capacity
// behind is told how many it missed and resumes at the oldest item held;
// receivers learn when the last sender is gone. send() never blocks on a
// receiver, so a capture or real-time audio thread can publish safely.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

// The receiver fell behind; this many items were overwritten before it took them.
struct Lagged {
    std::uint64_t missed = 0;
    bool operator==(const Lagged&) const = default;
};

// Every sender is gone and the receiver has taken everything still held for it.
struct Closed {
    bool operator==(const Closed&) const = default;
};

template <class T>
using Received = std::variant<Closed, Lagged, T>;

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

// Wakes one receiver's waiting coroutine. A capacity of one is enough: a
// pending wake-up already makes the receiver look at the ring again.
using WakeChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct Waker {
    explicit Waker(boost::asio::any_io_executor ex) : channel(std::move(ex), 1) {}
    WakeChannel channel;
};

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t cap) : capacity(cap), ring(cap) {}

    struct Slot {
        std::uint64_t seq = 0;
        std::optional<T> value;
    };

    std::mutex mutex;
    const std::size_t capacity;
    std::vector<Slot> ring;
    std::uint64_t tail = 0;  // sequence number of the next item to send
    std::size_t senders = 0;
    std::size_t receivers = 0;
    std::uint64_t subscriptions = 0;  // receivers ever made
    std::vector<std::shared_ptr<Waker>> wakers;

    void wake_all_locked() {
        for (auto& w : wakers) w->channel.try_send(boost::system::error_code{});
    }
};

}  // namespace detail

// The sending end; copies share the channel, which closes when the last copy goes.
template <class T>
class Sender {
public:
    // Returns the number of receivers the item was offered to; with none, the item is dropped.
    std::size_t send(T item) const {
        std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0) return 0;
        auto& slot = state_->ring[state_->tail % state_->capacity];
        slot.seq = state_->tail;
        slot.value = std::move(item);
        ++state_->tail;
        state_->wake_all_locked();
        return state_->receivers;
    }

    // A new receiver that sees items sent from now on.
    Receiver<T> subscribe() const { return Receiver<T>(state_); }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

    // How many receivers were ever made on this channel; grows with every subscription.
    std::uint64_t subscription_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->subscriptions;
    }

    std::size_t capacity() const { return state_->capacity; }

    Sender(const Sender& other) : state_(other.state_) { add_sender(); }
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            swap(copy);
        }
        return *this;
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    void swap(Sender& other) noexcept { std::swap(state_, other.state_); }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_broadcast(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) { add_sender(); }

    void add_sender() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        auto state = std::move(state_);  // outlives the lock below
        std::lock_guard lock(state->mutex);
        if (--state->senders == 0) state->wake_all_locked();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

// One receiving end; used by one task at a time.
template <class T>
class Receiver {
public:
    Receiver(Receiver&& other) noexcept
        : state_(std::move(other.state_)), next_(other.next_), waker_(std::move(other.waker_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
            next_ = other.next_;
            waker_ = std::move(other.waker_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The next outcome if one is ready now: an item, a lag report or closed.
    std::optional<Received<T>> try_recv() {
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Waits for the next outcome. Cancellable: a cancelled wait throws
    // boost::system::system_error with operation_aborted and loses no item.
    boost::asio::awaitable<Received<T>> recv() {
        if (!waker_) {
            auto ex = co_await boost::asio::this_coro::executor;
            auto waker = std::make_shared<detail::Waker>(ex);
            std::lock_guard lock(state_->mutex);
            state_->wakers.push_back(waker);
            waker_ = std::move(waker);
        }
        for (;;) {
            if (auto outcome = try_recv()) co_return std::move(*outcome);
            co_await waker_->channel.async_receive(boost::asio::use_awaitable);
        }
    }

private:
    friend class Sender<T>;
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_broadcast(std::size_t capacity);

    explicit Receiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        ++state_->subscriptions;
        next_ = state_->tail;
    }

// GCC 12 at -O1 reports the moved-from variant in take_locked() as maybe
// uninitialised; every path initialises it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    std::optional<Received<T>> take_locked() {
        auto& s = *state_;
        const std::uint64_t oldest = s.tail > s.capacity ? s.tail - s.capacity : 0;
        if (next_ < oldest) {
            const std::uint64_t missed = oldest - next_;
            next_ = oldest;
            return Received<T>(Lagged{missed});
        }
        if (next_ < s.tail) {
            const auto& slot = s.ring[next_ % s.capacity];
            assert(slot.seq == next_ && slot.value);
            ++next_;
            return Received<T>(std::in_place_index<2>, *slot.value);
        }
        if (s.senders == 0) return Received<T>(Closed{});
        return std::nullopt;
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void release() {
        if (!state_) return;
        auto state = std::move(state_);  // outlives the lock below
        std::lock_guard lock(state->mutex);
        --state->receivers;
        if (waker_) std::erase(state->wakers, waker_);
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;
    std::shared_ptr<detail::Waker> waker_;
};

// A new channel that holds up to capacity (at least 1) items, with its first receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_broadcast(std::size_t capacity) {
    auto state = std::make_shared<detail::BroadcastState<T>>(std::max<std::size_t>(capacity, 1));
    Sender<T> tx(state);
    Receiver<T> rx(state);
    return {std::move(tx), std::move(rx)};
}

}  // namespace vantrel
