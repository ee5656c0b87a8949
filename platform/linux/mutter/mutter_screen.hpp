// GNOME's Screen: whether GNOME's remote desktop can be used on the session
// bus.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "mutter_bus.hpp"
#include "platform/screen.hpp"

namespace vantrel::platform::mutter {

class MutterScreen final : public Screen {
public:
    explicit MutterScreen(std::shared_ptr<MutterBus> bus) : bus_(std::move(bus)) {}
    std::expected<void, std::string> check_capture_access() override {
        if (auto reason = bus_->unavailable_reason()) return std::unexpected(*reason);
        return {};
    }
    // GNOME asks no permission of programs on the user's own session bus.
    std::expected<void, std::string> request_capture_access() override { return check_capture_access(); }

private:
    std::shared_ptr<MutterBus> bus_;
};

}  // namespace vantrel::platform::mutter
