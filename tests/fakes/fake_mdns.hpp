// Recording fake of the mDNS contract: browses and advertisements recorded;
// the test plays resolved and removed events into live browses.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/mdns.hpp"

namespace vantrel::fakes {

class FakeMdns : public platform::Mdns {
public:
    void fail_browse(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        browse_error_ = std::move(error);
    }
    void fail_advertise(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        advertise_error_ = std::move(error);
    }
    std::vector<std::string> browsed_types() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& [type, h] : browses_) out.push_back(type);
        return out;
    }
    std::vector<platform::ServiceDescription> advertised() const {  // live advertisements
        std::lock_guard lock(mutex_);
        std::vector<platform::ServiceDescription> out;
        for (auto& [id, d] : ads_) out.push_back(d);
        return out;
    }
    // Plays an event into the browse of a type; false when that type is not browsed.
    bool resolve(const std::string& type, const std::string& full_name) {
        platform::BrowseHandlers h;
        if (!handlers(type, h)) return false;
        h.resolved(full_name);
        return true;
    }
    bool remove(const std::string& type, const std::string& full_name) {
        platform::BrowseHandlers h;
        if (!handlers(type, h)) return false;
        h.removed(full_name);
        return true;
    }

    std::expected<std::unique_ptr<platform::MdnsBrowse>, std::string> browse(
        const std::string& service_type, platform::BrowseHandlers handlers) override {
        std::lock_guard lock(mutex_);
        if (browse_error_) return std::unexpected(*browse_error_);
        browses_[service_type] = std::move(handlers);
        return std::make_unique<Browse>(*this, service_type);
    }
    std::expected<std::unique_ptr<platform::MdnsRegistration>, std::string> advertise(
        const platform::ServiceDescription& service) override {
        std::lock_guard lock(mutex_);
        if (advertise_error_) return std::unexpected(*advertise_error_);
        const int id = next_id_++;
        ads_[id] = service;
        return std::make_unique<Registration>(*this, id);
    }

private:
    bool handlers(const std::string& type, platform::BrowseHandlers& out) {
        std::lock_guard lock(mutex_);
        auto it = browses_.find(type);
        if (it == browses_.end()) return false;
        out = it->second;
        return true;
    }
    class Browse : public platform::MdnsBrowse {
    public:
        Browse(FakeMdns& o, std::string t) : owner_(o), type_(std::move(t)) {}
        ~Browse() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.browses_.erase(type_);
        }

    private:
        FakeMdns& owner_;
        std::string type_;
    };
    class Registration : public platform::MdnsRegistration {
    public:
        Registration(FakeMdns& o, int id) : owner_(o), id_(id) {}
        ~Registration() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.ads_.erase(id_);
        }

    private:
        FakeMdns& owner_;
        int id_;
    };

    mutable std::mutex mutex_;
    std::optional<std::string> browse_error_, advertise_error_;
    std::map<std::string, platform::BrowseHandlers> browses_;
    std::map<int, platform::ServiceDescription> ads_;
    int next_id_ = 1;
};

}  // namespace vantrel::fakes
