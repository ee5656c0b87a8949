// SystemConfiguration as a test sets it: the links it lists (or no list),
// and how many times it was asked.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/macos/system_configuration_ops.hpp"

namespace vantrel::platform::macos::testing {

class RecordingSystemConfiguration {
public:
    void set(std::optional<std::vector<NetworkLink>> links) {
        std::lock_guard lock(state_->mutex);
        state_->links = std::move(links);
    }
    int asked() const { return state_->asked.load(); }

    std::shared_ptr<const SystemConfigurationOps> ops() const {
        auto ops = std::make_shared<SystemConfigurationOps>();
        ops->network_links = [state = state_]() {
            ++state->asked;
            std::lock_guard lock(state->mutex);
            return state->links;
        };
        return ops;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<std::vector<NetworkLink>> links;
        std::atomic<int> asked{0};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantrel::platform::macos::testing
