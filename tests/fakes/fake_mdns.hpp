// Recording fake of the mDNS contract: browses and advertisements recorded;
// the test plays resolved and removed events into live browses.
#pragma once

#include <algorithm>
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
    // While an error is set, every later browse() fails with it; passing nullopt lets browses
    // succeed again, and browses already started stay live either way.
    void fail_browse(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        browse_error_ = std::move(error);
    }
    void fail_advertise(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        advertise_error_ = std::move(error);
    }
    // Types of the live browses, sorted with duplicates removed, so two browses of one type are
    // listed once.
    std::vector<std::string> browsed_types() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (auto& [id, browse] : browses_) out.push_back(browse.first);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // An advertisement is live from advertise() until its Registration is destroyed.
    std::vector<platform::ServiceDescription> advertised() const {  // live advertisements
        std::lock_guard lock(mutex_);
        std::vector<platform::ServiceDescription> out;
        for (auto& [id, d] : ads_) out.push_back(d);
        return out;
    }
    // Plays an event into every live browse of a type; false when that type is not browsed.
    bool resolve(const std::string& type, const std::string& full_name) {
        // The handlers are copied out under the lock and called after it is released, so a handler
        // may start or end a browse, which takes the same non-recursive mutex, without
        // deadlocking; the calls follow browse start order because the map is keyed by rising ids.
        auto all = handlers(type);
        for (auto& h : all) h.resolved(full_name);
        return !all.empty();
    }
    // Same as resolve, but plays a removal into each live browse of the type.
    bool remove(const std::string& type, const std::string& full_name) {
        auto all = handlers(type);
        for (auto& h : all) h.removed(full_name);
        return !all.empty();
    }

    // Each call takes a fresh id from the counter shared with advertise(); destroying the returned
    // Browse erases that id, ending the browse.
    std::expected<std::unique_ptr<platform::MdnsBrowse>, std::string> browse(
        const std::string& service_type, platform::BrowseHandlers handlers) override {
        std::lock_guard lock(mutex_);
        if (browse_error_) return std::unexpected(*browse_error_);
        // Ids only grow and are never reused, so a destroyed handle can never erase another's
        // entry.
        const int id = next_id_++;
        browses_.emplace(id, std::make_pair(service_type, std::move(handlers)));
        return std::make_unique<Browse>(*this, id);
    }
    std::expected<std::unique_ptr<platform::MdnsRegistration>, std::string> advertise(
        const platform::ServiceDescription& service) override {
        std::lock_guard lock(mutex_);
        if (advertise_error_) return std::unexpected(*advertise_error_);
        const int id = next_id_++;
        // The description is stored as a copy, so the caller's object may change or go without
        // changing what advertised() reports.
        ads_[id] = service;
        return std::make_unique<Registration>(*this, id);
    }

private:
    // Must be called without mutex_ held, since it locks it itself.
    std::vector<platform::BrowseHandlers> handlers(const std::string& type) {
        std::lock_guard lock(mutex_);
        std::vector<platform::BrowseHandlers> out;
        for (auto& [id, browse] : browses_)
            if (browse.first == type) out.push_back(browse.second);
        return out;
    }
    class Browse : public platform::MdnsBrowse {
    public:
        Browse(FakeMdns& o, int id) : owner_(o), id_(id) {}
        // The handle keeps a reference to its FakeMdns, so the fake must outlive every Browse and
        // Registration it handed out.
        ~Browse() override {
            std::lock_guard lock(owner_.mutex_);
            owner_.browses_.erase(id_);
        }

    private:
        FakeMdns& owner_;
        int id_;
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
    std::map<int, std::pair<std::string, platform::BrowseHandlers>> browses_;  // by browse, in start order
    std::map<int, platform::ServiceDescription> ads_;
    int next_id_ = 1;
};

}  // namespace vantrel::fakes
