// Fake interface listing: the entries (or the failure) the test sets, with
// macOS's rule for the interface names of a tethered tablet.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/tethering_interfaces.hpp"
#include "platform/network_interfaces.hpp"

namespace vantrel::fakes {

// Tests set the entries or a failure, and list() counts every call, failed ones included.
class FakeNetworkInterfaces : public platform::NetworkInterfaces {
public:
    FakeNetworkInterfaces() = default;
    explicit FakeNetworkInterfaces(std::vector<platform::InterfaceAddress> entries) : entries_(std::move(entries)) {}

    // Replacing the entries also clears any failure, so one call returns the fake to succeeding.
    void set(std::vector<platform::InterfaceAddress> entries) {
        std::lock_guard lock(mutex_);
        entries_ = std::move(entries);
        error_.reset();
    }
    // The entries stay as they were; list() fails with this error until set() is called again.
    void fail_with(std::string error) {
        std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::expected<std::vector<platform::InterfaceAddress>, std::string> list() override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (error_) return std::unexpected(*error_);
        return entries_;
    }
    // Applies the macOS rule whatever platform the test runs on; it takes no lock because it reads
    // no state of the fake.
    bool is_tethering_interface(std::string_view name) const override {
        return platform::macos::is_tethering_interface(name);
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::InterfaceAddress> entries_;
    std::optional<std::string> error_;
    int calls_ = 0;
};

}  // namespace vantrel::fakes
