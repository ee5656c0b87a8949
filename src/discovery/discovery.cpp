#include "discovery/discovery.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace vantrel {
namespace {

struct BrowsedType {
    const char* type;  // in the form the mDNS contract takes: no domain
    const char* kind;
};

// Phones, tablets and TV devices announce these; the order is the browse order.
constexpr std::array<BrowsedType, 5> browsed_types{{
    {"_companion-link._tcp", "apple"},
    {"_rdlink._tcp", "apple"},
    {"_airplay._tcp", "apple"},
    {"_googlecast._tcp", "android"},
    {"_androidtvremote2._tcp", "android"},
}};

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

std::string display_name(std::string_view full_name) {
    std::string name(full_name.substr(0, full_name.find("._")));
    replace_all(name, "\\032", " ");
    replace_all(name, "\\ ", " ");
    return name;
}

std::shared_ptr<Discovery> Discovery::start(platform::Mdns& mdns) {
    auto discovery = std::make_shared<Discovery>();
    for (const auto& [type, kind] : browsed_types) {
        // The browses are members, destroyed before the map, and a browse
        // delivers no event once destroyed: the handlers may hold `this`.
        Discovery* self = discovery.get();
        platform::BrowseHandlers handlers{
            .resolved = [self, kind = std::string(kind)](const std::string& full_name) {
                self->on_resolved(full_name, kind);
            },
            .removed = [self](const std::string& full_name) { self->on_removed(full_name); },
        };
        auto browse = mdns.browse(type, std::move(handlers));
        if (!browse) continue;  // that type goes unbrowsed, silently
        std::lock_guard lock(discovery->mutex_);
        discovery->browses_.push_back(std::move(*browse));
    }
    return discovery;
}

std::vector<Device> Discovery::list_devices() const {
    std::vector<Device> devices;
    {
        std::lock_guard lock(mutex_);
        std::set<std::string_view> seen;
        for (const auto& [full_name, device] : devices_)
            if (seen.insert(device.name).second) devices.push_back(device);
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const Device& a, const Device& b) { return a.name < b.name; });
    return devices;
}

void Discovery::on_resolved(const std::string& full_name, const std::string& kind) {
    std::string name = display_name(full_name);
    if (name.empty()) return;
    std::lock_guard lock(mutex_);
    devices_.insert_or_assign(full_name, Device{std::move(name), kind});
}

void Discovery::on_removed(const std::string& full_name) {
    std::lock_guard lock(mutex_);
    devices_.erase(full_name);
}

}  // namespace vantrel
