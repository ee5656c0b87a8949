#include "server/input_queue.hpp"

#include <type_traits>

namespace vantrel::server {

InputQueue::InputQueue(std::shared_ptr<platform::Events> events, MonitorGeometry geometry,
                       std::shared_ptr<SessionEnd> session_end)
    : events_(std::move(events)),
      geometry_(geometry),
      session_end_(std::move(session_end)),
      thread_([this](StopToken stop) { run(std::move(stop)); }),
      release_at_end_(session_end_ ? session_end_->releasing() : StopToken(), [this] { stop(); }) {}

std::size_t InputQueue::text_bytes(const ClientMsg& msg) {
    if (auto* text = std::get_if<Text>(&msg)) return text->s.size();
    if (auto* key = std::get_if<Key>(&msg)) return key->key.size();
    return 0;
}

InputQueue::Push InputQueue::push(ClientMsg msg) {
    const std::size_t bytes = text_bytes(msg);
    {
        std::lock_guard lock(mutex_);
        if (ended_ || (session_end_ && !session_end_->is_open())) return Push::ended;
        // One message always fits, however long its text: the reader has already bounded it.
        if (!waiting_.empty() &&
            (waiting_.size() >= max_messages || waiting_text_bytes_ + bytes > max_text_bytes))
            return Push::full;
        waiting_.push_back(std::move(msg));
        waiting_text_bytes_ += bytes;
    }
    ready_.notify_one();
    return Push::queued;
}

void InputQueue::run(StopToken stop) {
    // The session's end cuts short what is being typed, so that it need not wait for it.
    StopCallback on_closing(session_end_ ? session_end_->closing() : StopToken(), [this] { cancel_.request_stop(); });
    for (;;) {
        ClientMsg msg;
        {
            std::unique_lock lock(mutex_);
            if (!ready_.wait(lock, stop, [&] { return !waiting_.empty(); })) return;
            msg = std::move(waiting_.front());
            waiting_.pop_front();
            waiting_text_bytes_ -= text_bytes(msg);
        }
        // Checked under the session's lock: once its end has begun, what was
        // still waiting must not slip in before the end takes the lock.
        bool cancelled = false;
        auto apply = [&] {
            if (cancel_.stop_requested()) {
                cancelled = true;
                return;
            }
            input::apply_input(msg, held_, geometry_, *events_, cancel_.token());
        };
        if (!session_end_) {
            apply();
        } else if (!session_end_->while_open(apply) || cancelled) {
            std::lock_guard lock(mutex_);
            ended_ = true;
            waiting_.clear();
            waiting_text_bytes_ = 0;
            return;
        }
    }
}

void InputQueue::stop() {
    std::lock_guard stopping(stop_mutex_);
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        waiting_.clear();
        waiting_text_bytes_ = 0;
    }
    cancel_.request_stop();
    thread_.request_stop();
    thread_.join();
    // Let go even after the session's end began: a button or key left down
    // would outlive the session on the computer.
    auto release = [&] { input::release_held(held_, *events_); };
    if (!session_end_ || !session_end_->while_open(release)) release();
}

}  // namespace vantrel::server
