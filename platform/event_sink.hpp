// Named events from native code to the desktop window ("clients",
// "streaming-started"). Safe to call from any thread; never blocks on the window.
#pragma once

#include <string_view>

namespace vantrel::platform {

class EventSink {
public:
    virtual ~EventSink() = default;
    // Emits event with a JSON payload text (e.g. "3"); delivery failures are ignored.
    virtual void emit(std::string_view event, std::string_view json_payload) = 0;
};

}  // namespace vantrel::platform
