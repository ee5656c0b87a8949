// Stop requests for the threads we own: a source that asks once, tokens that
// see the request, callbacks run when it comes, sleeps and condition waits
// that end with it, and a thread that asks and joins when it goes. Ours
// because the Mac's C++ library (libc++ 16) lacks the standard's stop tokens
// and self-joining thread; kept beside the platform contracts, which take a
// StopToken, so that they and the portable code both include it as
// "platform/stop.hpp".
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace vantrel {

namespace stop_detail {

// A registered callback, linked into its state's list until it runs or goes.
struct CallbackNode {
    void (*run)(CallbackNode*) = nullptr;
    CallbackNode* prev = nullptr;
    CallbackNode* next = nullptr;
    bool listed = false;
};

class State {
public:
    bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }

    // Callbacks run on this thread, one at a time and without the lock, so
    // that they may register, deregister or destroy themselves.
    bool request() noexcept {
        std::unique_lock lock(mutex_);
        if (requested_.load(std::memory_order_relaxed)) return false;
        requested_.store(true, std::memory_order_release);
        runner_ = std::this_thread::get_id();
        changed_.notify_all();
        while (CallbackNode* node = head_) {
            unlink(node);
            running_ = node;
            lock.unlock();
            node->run(node);  // node may be gone after this
            lock.lock();
            running_ = nullptr;
            changed_.notify_all();
        }
        return true;
    }

    // False when the stop was already requested: the caller runs it itself.
    bool add(CallbackNode* node) {
        std::lock_guard lock(mutex_);
        if (requested_.load(std::memory_order_relaxed)) return false;
        node->next = head_;
        if (head_) head_->prev = node;
        head_ = node;
        node->listed = true;
        return true;
    }

    // Once this returns the callback is not running, unless this thread is
    // running it (it is destroying itself): waiting then would never end.
    void remove(CallbackNode* node) {
        std::unique_lock lock(mutex_);
        if (node->listed) {
            unlink(node);
            return;
        }
        if (running_ == node && runner_ != std::this_thread::get_id())
            changed_.wait(lock, [&] { return running_ != node; });
    }

    template <class Clock, class Duration>
    bool sleep_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock lock(mutex_);
        return !changed_.wait_until(lock, deadline, [&] { return requested(); });
    }

private:
    void unlink(CallbackNode* node) {
        if (node->prev) node->prev->next = node->next;
        else head_ = node->next;
        if (node->next) node->next->prev = node->prev;
        node->prev = node->next = nullptr;
        node->listed = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;  // the request, and each callback's end
    std::atomic<bool> requested_{false};
    CallbackNode* head_ = nullptr;
    CallbackNode* running_ = nullptr;
    std::thread::id runner_;
};

}  // namespace stop_detail

// Sees whether its source asked to stop. Copies share the source's state; a
// default-constructed token never stops.
class StopToken {
public:
    StopToken() noexcept = default;

    bool stop_requested() const noexcept { return state_ && state_->requested(); }

    // Sleeps until the deadline unless a stop is requested first; false when it was.
    template <class Clock, class Duration>
    bool wait_until(const std::chrono::time_point<Clock, Duration>& deadline) const {
        if (!state_) {
            std::this_thread::sleep_until(deadline);
            return true;
        }
        return state_->sleep_until(deadline);
    }
    template <class Rep, class Period>
    bool wait_for(const std::chrono::duration<Rep, Period>& d) const {
        return wait_until(std::chrono::steady_clock::now() + d);
    }

private:
    friend class StopSource;
    template <class Callback>
    friend class StopCallback;
    explicit StopToken(std::shared_ptr<stop_detail::State> state) noexcept : state_(std::move(state)) {}

    std::shared_ptr<stop_detail::State> state_;
};

struct NoStopState {
    explicit NoStopState() = default;
};
inline constexpr NoStopState no_stop_state{};

// Asks once to stop; every token it gave sees it. Copies share the state.
class StopSource {
public:
    StopSource() : state_(std::make_shared<stop_detail::State>()) {}
    // A source without state: it gives tokens that never stop.
    explicit StopSource(NoStopState) noexcept {}

    // Runs the registered callbacks on this thread before it returns; true
    // for the call that made the request, false for any later one.
    bool request_stop() noexcept { return state_ && state_->request(); }
    bool stop_requested() const noexcept { return state_ && state_->requested(); }
    StopToken token() const noexcept { return StopToken(state_); }

private:
    std::shared_ptr<stop_detail::State> state_;
};

// Runs its callback once when a stop is requested, on the requesting thread,
// or at once in the constructor when it already was. Destroying it
// deregisters the callback, first waiting for it when another thread is
// running it; the callback may destroy its own registration.
template <class Callback>
class StopCallback : private stop_detail::CallbackNode {
public:
    template <class C>
        requires std::constructible_from<Callback, C>
    StopCallback(const StopToken& token, C&& callback) : callback_(std::forward<C>(callback)) {
        run = &StopCallback::invoke;
        if (!token.state_) return;
        if (token.state_->add(this))
            state_ = token.state_;
        else
            std::move(callback_)();
    }
    ~StopCallback() {
        if (state_) state_->remove(this);
    }
    StopCallback(const StopCallback&) = delete;
    StopCallback& operator=(const StopCallback&) = delete;

private:
    static void invoke(stop_detail::CallbackNode* node) { std::move(static_cast<StopCallback*>(node)->callback_)(); }

    Callback callback_;
    std::shared_ptr<stop_detail::State> state_;
};

template <class Callback>
StopCallback(StopToken, Callback) -> StopCallback<Callback>;

// A condition variable whose waits also end when the given token's stop is
// requested. Works with a lock of any mutex. The stop's wake-up goes through
// a mutex of its own, never the caller's, so a stop requested while the
// caller's lock is held cannot deadlock and cannot slip past a waiter.
class StopCondition {
public:
    void notify_one() {
        std::lock_guard lock(mutex_);
        cv_.notify_one();
    }
    void notify_all() {
        std::lock_guard lock(mutex_);
        cv_.notify_all();
    }

    // Waits until pred holds or a stop is requested; returns pred() as it
    // stands when the wait ends (false only when stopped with pred unmet).
    template <class Lock, class Pred>
    bool wait(Lock& lock, const StopToken& stop, Pred pred) {
        StopCallback wake(stop, [this] { notify_all(); });
        while (!stop.stop_requested()) {
            if (pred()) return true;
            sleep(lock, stop, std::optional<std::chrono::steady_clock::time_point>());
        }
        return pred();
    }

    // The same, also ending at the deadline.
    template <class Lock, class Clock, class Duration, class Pred>
    bool wait_until(Lock& lock, const StopToken& stop, const std::chrono::time_point<Clock, Duration>& deadline,
                    Pred pred) {
        StopCallback wake(stop, [this] { notify_all(); });
        while (!stop.stop_requested()) {
            if (pred()) return true;
            if (!sleep(lock, stop, std::optional(deadline))) return pred();
        }
        return pred();
    }
    template <class Lock, class Rep, class Period, class Pred>
    bool wait_for(Lock& lock, const StopToken& stop, const std::chrono::duration<Rep, Period>& d, Pred pred) {
        return wait_until(lock, stop, std::chrono::steady_clock::now() + d, std::move(pred));
    }

private:
    // One sleep with the caller's lock released; false when the deadline passed.
    template <class Lock, class TimePoint>
    bool sleep(Lock& lock, const StopToken& stop, const std::optional<TimePoint>& deadline) {
        std::unique_lock inner(mutex_);
        // Looked at again under our mutex: a stop requested after this has to
        // take it to wake anyone, so it finds this thread asleep.
        if (stop.stop_requested()) return true;
        lock.unlock();
        bool in_time = true;
        if (deadline)
            in_time = cv_.wait_until(inner, *deadline) == std::cv_status::no_timeout;
        else
            cv_.wait(inner);
        // Ours first: a notifier may hold the caller's mutex while it takes ours.
        inner.unlock();
        lock.lock();
        return in_time;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
};

// A thread that is always joined: destroying or reassigning it requests its
// stop, then joins it. Its callable takes a StopToken first when it accepts one.
class StoppableThread {
public:
    StoppableThread() noexcept : source_(no_stop_state) {}

    template <class F, class... Args>
        requires(!std::same_as<std::remove_cvref_t<F>, StoppableThread>)
    explicit StoppableThread(F&& f, Args&&... args) {
        if constexpr (std::is_invocable_v<std::decay_t<F>, StopToken, std::decay_t<Args>...>)
            thread_ = std::thread(std::forward<F>(f), source_.token(), std::forward<Args>(args)...);
        else
            thread_ = std::thread(std::forward<F>(f), std::forward<Args>(args)...);
    }

    ~StoppableThread() { stop_and_join(); }
    StoppableThread(StoppableThread&&) noexcept = default;
    StoppableThread& operator=(StoppableThread&& other) noexcept {
        if (this != &other) {
            stop_and_join();
            source_ = std::move(other.source_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    bool request_stop() noexcept { return source_.request_stop(); }
    StopToken token() const noexcept { return source_.token(); }

private:
    void stop_and_join() {
        if (!thread_.joinable()) return;
        source_.request_stop();
        thread_.join();
    }

    StopSource source_;  // before thread_: the thread takes its token
    std::thread thread_;
};

}  // namespace vantrel
