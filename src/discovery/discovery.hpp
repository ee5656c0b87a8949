// Nearby tablets and media devices found by multicast DNS, for the whole run.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mdns.hpp"

namespace vantrel {

struct Device {
    std::string name;  // never empty
    std::string kind;  // "apple" or "android"
    bool operator==(const Device&) const = default;
};

// Display name from a DNS-SD full name; empty when nothing precedes "._".
std::string display_name(std::string_view full_name);

class Discovery {
public:
    // Starts browsing the five service types; never fails (an unusable
    // responder leaves the list empty).
    static std::shared_ptr<Discovery> start(platform::Mdns& mdns);

    // De-duplicated by name, sorted byte-wise.
    std::vector<Device> list_devices() const;

    // Applies one browse event (the browse callbacks call these).
    void on_resolved(const std::string& full_name, const std::string& kind);
    void on_removed(const std::string& full_name);

private:
    mutable std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::vector<std::unique_ptr<platform::MdnsBrowse>> browses_;
};

}  // namespace vantrel
