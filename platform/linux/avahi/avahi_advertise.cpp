#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "avahi_handles.hpp"
#include "avahi_mdns.hpp"
#include "host_addresses.hpp"

namespace vantrel::platform {
namespace {

// Probing takes under a second; this only bounds a daemon that never answers.
constexpr auto registration_timeout = std::chrono::seconds(5);

// What the group and client callbacks report to the thread that registers.
class Outcome {
public:
    void group_state(AvahiEntryGroupState state) {
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) settle({});
        else if (state == AVAHI_ENTRY_GROUP_COLLISION) settle("name collision");
        else if (state == AVAHI_ENTRY_GROUP_FAILURE) settle("registration failed");
    }
    void client_failed() { settle("the daemon went away"); }

    std::optional<std::string> wait() {  // the error, or nullopt once established
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, registration_timeout, [&] { return settled_; }))
            return "no answer from the daemon";
        return error_;
    }

private:
    void settle(std::optional<std::string> error) {
        std::lock_guard lock(mutex_);
        if (settled_) return;  // later changes are the responder's business
        settled_ = true;
        error_ = std::move(error);
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    bool settled_ = false;
    std::optional<std::string> error_;
};

class Advertisement : public MdnsRegistration {
public:
    ~Advertisement() override {
        // Stop Avahi's thread first; freeing the group then withdraws the
        // records (the daemon sends goodbyes), freeing the client disconnects.
        if (poll) avahi_threaded_poll_stop(poll.get());
        group.reset();
        client.reset();
    }

    Outcome outcome;  // outlives the handles below, whose callbacks use it
    avahi::ThreadedPollPtr poll;
    avahi::ClientPtr client;
    avahi::EntryGroupPtr group;
};

void client_callback(AvahiClient*, AvahiClientState state, void* userdata) {
    if (state == AVAHI_CLIENT_FAILURE) static_cast<Outcome*>(userdata)->client_failed();
}

void group_callback(AvahiEntryGroup*, AvahiEntryGroupState state, void* userdata) {
    static_cast<Outcome*>(userdata)->group_state(state);
}

std::string avahi_error(AvahiClient* client) { return avahi_strerror(avahi_client_errno(client)); }

// The service's host name has no address of its own in the daemon (it only
// publishes addresses for the machine's host name): give it the host's.
// False when the name already belongs to other addresses.
bool add_host_addresses(AvahiEntryGroup* group, const std::string& host_name) {
    for (const auto& address : avahi::host_addresses()) {
        AvahiAddress parsed{};
        if (!avahi_address_parse(address.text.c_str(), address.ipv4 ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6,
                                 &parsed))
            continue;
        // No reverse record: the address's reverse name belongs to the
        // machine's own host name, and claiming it would collide.
        const int added = avahi_entry_group_add_address(group, address.interface_index, AVAHI_PROTO_UNSPEC,
                                                        AVAHI_PUBLISH_NO_REVERSE, host_name.c_str(), &parsed);
        if (added == AVAHI_ERR_COLLISION) return false;
        // Any other refusal (say IPv6 switched off in the daemon) skips that address.
    }
    return true;
}

}  // namespace

std::expected<std::unique_ptr<MdnsRegistration>, std::string> AvahiMdns::advertise(const ServiceDescription& service) {
    auto ad = std::make_unique<Advertisement>();
    ad->poll.reset(avahi_threaded_poll_new());
    if (!ad->poll) return std::unexpected("cannot start the Avahi event thread");

    int error = 0;
    ad->client.reset(avahi_client_new(avahi_threaded_poll_get(ad->poll.get()), AvahiClientFlags{}, &client_callback,
                                      &ad->outcome, &error));
    if (!ad->client) return std::unexpected(std::string("Avahi unavailable: ") + avahi_strerror(error));

    ad->group.reset(avahi_entry_group_new(ad->client.get(), &group_callback, &ad->outcome));
    if (!ad->group) return std::unexpected(avahi_error(ad->client.get()));

    AvahiStringList* txt = nullptr;
    for (const auto& [key, value] : service.txt) txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
    // Exactly the TXT properties asked for: no daemon cookie added.
    const int added = avahi_entry_group_add_service_strlst(
        ad->group.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AVAHI_PUBLISH_NO_COOKIE, service.instance.c_str(),
        service.type.c_str(), nullptr, service.host_name.empty() ? nullptr : service.host_name.c_str(), service.port,
        txt);
    avahi_string_list_free(txt);
    if (added < 0) return std::unexpected(avahi_error(ad->client.get()));

    if (!service.host_name.empty() && !add_host_addresses(ad->group.get(), service.host_name))
        return std::unexpected("host name collision");
    if (avahi_entry_group_commit(ad->group.get()) < 0) return std::unexpected(avahi_error(ad->client.get()));

    if (avahi_threaded_poll_start(ad->poll.get()) < 0) return std::unexpected("cannot start the Avahi event thread");
    if (auto failure = ad->outcome.wait()) return std::unexpected(*failure);
    return ad;
}

}  // namespace vantrel::platform
