// Recording fake of the input-events contract: every posted event in order.
#pragma once

#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/events.hpp"

namespace vantrel::fakes {

// MouseEvent keeps the action and point exactly as passed to post_mouse, and the defaulted
// equality lets a test compare a whole posted() list against an expected vector of PostedEvent.
struct MouseEvent {
    platform::MouseAction action;
    platform::Point at;
    bool operator==(const MouseEvent&) const = default;
};
struct ScrollEvent {
    std::int32_t dx = 0, dy = 0;
    bool operator==(const ScrollEvent&) const = default;
};
struct KeyEvent {
    platform::NamedKey key;
    bool down = false;
    bool operator==(const KeyEvent&) const = default;
};
struct TextEvent {
    std::u16string text;
    bool operator==(const TextEvent&) const = default;
};
using PostedEvent = std::variant<MouseEvent, ScrollEvent, KeyEvent, TextEvent>;

// Each post_* override wraps its arguments in one PostedEvent and appends it under the mutex, so
// posted() returns a copy in call order even when several threads post; clear() empties the record
// so that a test can start fresh.
class FakeEvents : public platform::Events {
public:
    std::vector<PostedEvent> posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        posted_.clear();
    }

    void post_mouse(platform::MouseAction action, platform::Point global) override { add(MouseEvent{action, global}); }
    void post_scroll(std::int32_t dx, std::int32_t dy) override { add(ScrollEvent{dx, dy}); }
    void post_key(platform::NamedKey key, bool down) override { add(KeyEvent{key, down}); }
    // The stop token is unnamed and unused: the whole text is recorded as one TextEvent at once,
    // never split into keys.
    void post_text(std::u16string_view text, StopToken = {}) override { add(TextEvent{std::u16string(text)}); }

private:
    void add(PostedEvent e) {
        std::lock_guard lock(mutex_);
        posted_.push_back(std::move(e));
    }
    mutable std::mutex mutex_;
    std::vector<PostedEvent> posted_;
};

}  // namespace vantrel::fakes
