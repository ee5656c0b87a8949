#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <optional>

#include "dnssd_mdns.hpp"
#include "dnssd_names.hpp"
#include "host_addresses.hpp"
#include "service_loop.hpp"

namespace vantrel::platform {
namespace {

// Probing takes a second or two; this only bounds a responder that never answers.
constexpr auto registration_timeout = std::chrono::seconds(5);
// Records that name the host live 120 s, as mDNS recommends.
constexpr uint32_t host_record_ttl = 120;

// What the replies report to the thread that registers: settled by the first
// error, or once every awaited reply was a success.
class Outcome {
public:
    void expect() {
        std::lock_guard lock(mutex_);
        ++pending_;
    }
    void succeeded() {
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) settle_locked({});
    }
    void failed(std::string error) {
        std::lock_guard lock(mutex_);
        settle_locked(std::move(error));
    }
    std::optional<std::string> wait() {  // the error, or nullopt once everything is registered
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, registration_timeout, [&] { return settled_; })) return "no answer from the responder";
        return error_;
    }

private:
    void settle_locked(std::optional<std::string> error) {
        if (settled_) return;  // later changes are the responder's business
        settled_ = true;
        error_ = std::move(error);
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    int pending_ = 0;
    bool settled_ = false;
    std::optional<std::string> error_;
};

class Advertisement : public MdnsRegistration {
public:
    explicit Advertisement(const dnssd::Ops& ops) : loop(std::make_unique<dnssd::ServiceLoop>(ops)) {}
    // The loop goes first: deallocating the references withdraws the records
    // (the responder sends goodbyes), and no reply can reach the outcome after.
    ~Advertisement() override { loop.reset(); }

    Outcome outcome;
    std::string instance;  // the name asked for: another one in a reply means a conflict
    std::unique_ptr<dnssd::ServiceLoop> loop;
};

std::string refusal(DNSServiceErrorType error) {
    if (error == kDNSServiceErr_NameConflict) return "name collision";
    return "the responder refused the registration (error " + std::to_string(error) + ")";
}

void service_reply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char* name, const char*,
                   const char*, void* context) {
    auto& ad = *static_cast<Advertisement*>(context);
    if (error != kDNSServiceErr_NoError) return ad.outcome.failed(refusal(error));
    // A library that cannot be told not to rename answers a conflict with the new name.
    if (!name || ad.instance != name) return ad.outcome.failed("name collision");
    ad.outcome.succeeded();
}

void record_reply(DNSServiceRef, DNSRecordRef, DNSServiceFlags, DNSServiceErrorType error, void* context) {
    auto& ad = *static_cast<Advertisement*>(context);
    if (error == kDNSServiceErr_NameConflict) return ad.outcome.failed("host name collision");
    if (error != kDNSServiceErr_NoError) return ad.outcome.failed(refusal(error));
    ad.outcome.succeeded();
}

// Address records for our own host name, on one connection, all awaited.
std::optional<std::string> register_host_records(Advertisement& ad, const std::string& host,
                                                 const std::vector<dnssd::HostAddress>& addresses) {
    const dnssd::Ops& ops = ad.loop->ops();
    DNSServiceRef connection = nullptr;
    if (const auto error = ops.create_connection(&connection); error != kDNSServiceErr_NoError)
        return "cannot reach the responder (error " + std::to_string(error) + ")";
    ad.loop->watch(connection, [&ad](DNSServiceErrorType) { ad.outcome.failed("the responder went away"); });
    for (const auto& address : addresses) {
        DNSRecordRef record = nullptr;
        ad.outcome.expect();
        const auto error = ops.register_record(
            connection, &record, kDNSServiceFlagsUnique, address.interface_index, host.c_str(),
            address.ipv4 ? kDNSServiceType_A : kDNSServiceType_AAAA, kDNSServiceClass_IN,
            static_cast<uint16_t>(address.bytes.size()), address.bytes.data(), host_record_ttl, &record_reply, &ad);
        if (error != kDNSServiceErr_NoError) return refusal(error);
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::unique_ptr<MdnsRegistration>, std::string> DnssdMdns::advertise(const ServiceDescription& service) {
    if (service.instance.empty() || service.instance.size() > 63)
        return std::unexpected("not a service name: " + service.instance);
    if (!dnssd::is_service_type(service.type)) return std::unexpected("not a service type: " + service.type);
    const auto txt = dnssd::txt_record(service.txt);
    if (!txt) return std::unexpected(txt.error());

    auto ad = std::make_unique<Advertisement>(ops_);
    if (!ad->loop->running()) return std::unexpected("cannot start the DNS-SD event thread");
    ad->instance = service.instance;

    // Our own host name needs address records of our own; a library that
    // cannot make them gets the responder's host name, which has the host's
    // addresses already.
    std::string host;
    const auto addresses = dnssd::host_addresses();
    const bool own_host = !service.host_name.empty() && ops_.create_connection && ops_.register_record &&
                          !addresses.empty();
    if (own_host) host = dnssd::with_root_dot(service.host_name);

    {
        auto guard = ad->loop->lock();
        if (own_host) {
            if (auto failure = register_host_records(*ad, host, addresses)) return std::unexpected(*failure);
        }
        DNSServiceRef ref = nullptr;
        ad->outcome.expect();
        const DNSServiceFlags flags = ops_.no_auto_rename ? kDNSServiceFlagsNoAutoRename : 0;
        const auto error = ops_.register_service(&ref, flags, kDNSServiceInterfaceIndexAny, service.instance.c_str(),
                                                 service.type.c_str(), nullptr, own_host ? host.c_str() : nullptr,
                                                 htons(service.port), static_cast<uint16_t>(txt->size()), txt->data(),
                                                 &service_reply, ad.get());
        if (error != kDNSServiceErr_NoError) return std::unexpected(refusal(error));
        ad->loop->watch(ref, [&ad = *ad](DNSServiceErrorType) { ad.outcome.failed("the responder went away"); });
    }
    if (auto failure = ad->outcome.wait()) return std::unexpected(*failure);
    return ad;
}

}  // namespace vantrel::platform
