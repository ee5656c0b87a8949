// A recording stand-in for the dns_sd library behind the backend's operations
// table: each reference is a socket pair the loop can poll; replies are queued
// by the test (or answered at once, as configured) and delivered when the
// loop processes the reference. Records every call in order.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dnssd/dnssd_ops.hpp"

// The fake's own definition of the opaque service reference. kind and what feed the lines in
// calls() and the counts in live() and made(). fds[0] is handed to the loop through sock_fd, and
// fds[1] is written by queue. Only the reply pointer that matches kind is set.
struct _DNSServiceRef_t {
    std::string kind;  // "browse", "resolve", "service", "connection"
    std::string what;  // the type browsed, the instance resolved or registered
    int fds[2] = {-1, -1};
    // Pending replies, oldest first; each process_result call runs exactly one.
    std::deque<std::function<void(DNSServiceRef)>> replies;
    DNSServiceBrowseReply browse_reply = nullptr;
    DNSServiceResolveReply resolve_reply = nullptr;
    DNSServiceRegisterReply register_reply = nullptr;
    void* context = nullptr;
    // Cleared by deallocate. The object itself stays in refs_, so pointers the backend still holds
    // remain valid and made() keeps counting it.
    bool live = true;
};
// Record references carry no state; register_record hands out one shared static instance.
struct _DNSRecordRef_t {};

namespace vantrel::testing_dnssd {

// The static operations reach the fake only through current(). The constructor sets it and the
// destructor clears it. A test therefore keeps exactly one FakeDnsSd alive for as long as the
// backend may call through ops().
class FakeDnsSd {
public:
    // How the fake answers at once; anything else the test delivers itself.
    DNSServiceErrorType browse_result = kDNSServiceErr_NoError;  // of DNSServiceBrowse itself
    // The error each record registration reply carries. service_reply is the error carried by each
    // service registration reply.
    DNSServiceErrorType record_reply = kDNSServiceErr_NoError;
    DNSServiceErrorType service_reply = kDNSServiceErr_NoError;
    std::string registered_name;  // the name a registration reply gives; empty: the one asked for
    // When false, neither service nor record registrations get a reply queued, so the backend
    // waits on a socket that never becomes readable.
    bool answer_registrations = true;
    // When false, a resolve creates its reference but queues no answer.
    bool answer_resolves = true;

    FakeDnsSd() { current() = this; }
    ~FakeDnsSd() { current() = nullptr; }

    // The backend receives this table; every entry is a static member that works on current().
    const platform::dnssd::Ops& ops() const { return ops_; }

    // Returns a copy taken under the lock, so the test can read it while the backend's thread
    // keeps calling in.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // References not yet deallocated, by kind ("" for all).
    int live(const std::string& kind = "") {
        std::lock_guard lock(mutex_);
        int n = 0;
        // Deallocated references stay in refs_ but are skipped here. An empty kind matches every
        // reference.
        for (auto& ref : refs_)
            if (ref->live && (kind.empty() || ref->kind == kind)) ++n;
        return n;
    }
    // Unlike live(), this also counts references already deallocated.
    int made(const std::string& kind) {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& ref : refs_)
            if (ref->kind == kind) ++n;
        return n;
    }
    // A browse event on the live browse of `type`; false when there is none.
    bool browse_event(const std::string& type, DNSServiceFlags flags, uint32_t interface, const std::string& name,
                      DNSServiceErrorType error = kDNSServiceErr_NoError) {
        std::lock_guard lock(mutex_);
        // Only the first live browse whose stored type equals `type` gets the event. The stored
        // type is the one passed to browse, with no trailing dot added.
        for (auto& ref : refs_) {
            if (!ref->live || ref->kind != "browse" || ref->what != type) continue;
            queue(*ref, [=](DNSServiceRef r) {
                // The lambda holds its own copies of name and type, so the strings outlive
                // browse_event until the loop delivers the event. The reply reports the type with
                // a trailing dot and the domain "local.".
                r->browse_reply(r, flags, interface, error, name.c_str(), (type + ".").c_str(), "local.", r->context);
            });
            return true;
        }
        return false;
    }

private:
    // A function-local static gives the header one shared pointer without an out-of-line
    // definition.
    static FakeDnsSd*& current() {
        static FakeDnsSd* fake = nullptr;
        return fake;
    }
    // Every caller already holds mutex_.
    void record(std::string call) { calls_.push_back(std::move(call)); }
    DNSServiceRef make(std::string kind, std::string what) {
        auto ref = std::make_unique<_DNSServiceRef_t>();
        ref->kind = std::move(kind);
        ref->what = std::move(what);
        // The loop polls fds[0], and queue writes its wake-up byte into fds[1].
        socketpair(AF_UNIX, SOCK_STREAM, 0, ref->fds);
        refs_.push_back(std::move(ref));
        return refs_.back().get();
    }
    // The socket holds one byte while replies wait: readable exactly then.
    static void queue(_DNSServiceRef_t& ref, std::function<void(DNSServiceRef)> reply) {
        ref.replies.push_back(std::move(reply));
        // Only the reply that makes the queue non-empty writes a byte, so the socket holds at most
        // one. For example, with two replies queued there is one byte. The first process_result
        // leaves the byte in place, and the second empties the queue and reads it.
        if (ref.replies.size() > 1) return;
        const char byte = 1;
        [[maybe_unused]] auto n = write(ref.fds[1], &byte, 1);
    }

    static DNSServiceErrorType browse(DNSServiceRef* out, DNSServiceFlags, uint32_t, const char* type, const char*,
                                      DNSServiceBrowseReply reply, void* context) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        f.record(std::string("browse ") + type);
        // A failing browse returns before any reference is made, so *out is left alone and
        // made("browse") does not change.
        if (f.browse_result != kDNSServiceErr_NoError) return f.browse_result;
        *out = f.make("browse", type);
        (*out)->browse_reply = reply;
        (*out)->context = context;
        return kDNSServiceErr_NoError;
    }
    static DNSServiceErrorType resolve(DNSServiceRef* out, DNSServiceFlags, uint32_t, const char* name,
                                       const char* type, const char* domain, DNSServiceResolveReply reply,
                                       void* context) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        f.record(std::string("resolve ") + name);
        *out = f.make("resolve", name);
        (*out)->resolve_reply = reply;
        (*out)->context = context;
        // With name "inst", type "_http._tcp." and domain "local.", this gives
        // "inst._http._tcp.local.", because type and domain are joined exactly as passed.
        const std::string full = std::string(name) + "." + type + domain;
        if (f.answer_resolves)
            queue(**out, [full](DNSServiceRef r) {
                // The answer reports interface 1, host "host.local.", port 0 and no TXT data.
                r->resolve_reply(r, 0, 1, kDNSServiceErr_NoError, full.c_str(), "host.local.", 0, 0, nullptr,
                                 r->context);
            });
        return kDNSServiceErr_NoError;
    }
    static DNSServiceErrorType register_service(DNSServiceRef* out, DNSServiceFlags flags, uint32_t,
                                                const char* name, const char* type, const char*, const char* host,
                                                uint16_t port, uint16_t txt_length, const void* txt,
                                                DNSServiceRegisterReply reply, void* context) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        // The port is logged in host order via ntohs. The TXT data loses only its first byte, so a
        // single property reads as key=value while any later length bytes stay in the line.
        f.record(std::string("register ") + name + " " + type + " host=" + (host ? host : "(responder's)") +
                 " port=" + std::to_string(ntohs(port)) + " txt=" +
                 std::string(static_cast<const char*>(txt), txt_length).substr(1) +
                 ((flags & kDNSServiceFlagsNoAutoRename) ? " no-auto-rename" : ""));
        *out = f.make("service", name);
        (*out)->register_reply = reply;
        (*out)->context = context;
        // With registered_name set, the reply names something other than what was asked, as a
        // responder that renamed the service would.
        const std::string answered = f.registered_name.empty() ? name : f.registered_name;
        const DNSServiceErrorType error = f.service_reply;
        if (f.answer_registrations)
            queue(**out, [answered, error](DNSServiceRef r) {
                // The reply's type is always "_http._tcp.", whatever type was registered.
                r->register_reply(r, 0, error, answered.c_str(), "_http._tcp.", "local.", r->context);
            });
        return kDNSServiceErr_NoError;
    }
    // A connection gets no reply pointer of its own; record replies are queued on it and carry
    // their callback in the lambda.
    static DNSServiceErrorType create_connection(DNSServiceRef* out) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        f.record("connection");
        *out = f.make("connection", "");
        return kDNSServiceErr_NoError;
    }
    static DNSServiceErrorType register_record(DNSServiceRef connection, DNSRecordRef* record, DNSServiceFlags flags,
                                               uint32_t, const char* name, uint16_t type, uint16_t, uint16_t length,
                                               const void*, uint32_t ttl, DNSServiceRegisterRecordReply reply,
                                               void* context) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        // Any type other than A is logged as AAAA.
        f.record(std::string("record ") + name + (type == kDNSServiceType_A ? " A" : " AAAA") + " length=" +
                 std::to_string(length) + " ttl=" + std::to_string(ttl) +
                 ((flags & kDNSServiceFlagsUnique) ? " unique" : ""));
        // Every registered record gets this same reference, so records cannot be told apart by it.
        static _DNSRecordRef_t one;
        *record = &one;
        const DNSServiceErrorType error = f.record_reply;
        if (f.answer_registrations)
            queue(*connection, [reply, context, error](DNSServiceRef r) { reply(r, &one, 0, error, context); });
        return kDNSServiceErr_NoError;
    }
    static int sock_fd(DNSServiceRef ref) { return ref->fds[0]; }
    static DNSServiceErrorType process_result(DNSServiceRef ref) {
        auto& f = *current();
        std::function<void(DNSServiceRef)> reply;
        {
            std::lock_guard lock(f.mutex_);
            // With nothing pending, nothing runs and Unknown is returned.
            if (ref->replies.empty()) return kDNSServiceErr_Unknown;
            reply = std::move(ref->replies.front());
            ref->replies.pop_front();
            char byte;
            // The byte is read only when the last pending reply is taken, and the socket then
            // stops being readable.
            if (ref->replies.empty() && read(ref->fds[0], &byte, 1) != 1) return kDNSServiceErr_Unknown;
        }
        // The reply runs after the lock is released. A callback that calls back into the fake, for
        // instance to deallocate or resolve, would otherwise block forever on the non-recursive
        // mutex_.
        reply(ref);
        return kDNSServiceErr_NoError;
    }
    static void deallocate(DNSServiceRef ref) {
        auto& f = *current();
        std::lock_guard lock(f.mutex_);
        // This logs, for example, "deallocate browse _http._tcp"; a connection has an empty what
        // and logs just its kind.
        f.record("deallocate " + ref->kind + (ref->what.empty() ? "" : " " + ref->what));
        close(ref->fds[0]);
        close(ref->fds[1]);
        // The fds are closed and reset, but the reference object stays in refs_.
        ref->fds[0] = ref->fds[1] = -1;
        ref->live = false;
    }
    static int full_name(char* out, const char* name, const char* type, const char* domain) {
        // This builds the name the same way resolve does, truncated to kDNSServiceMaxDomainName by
        // snprintf.
        snprintf(out, kDNSServiceMaxDomainName, "%s.%s%s", name, type, domain);
        return 0;
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::unique_ptr<_DNSServiceRef_t>> refs_;
    // The entries follow the order of the members of Ops.
    platform::dnssd::Ops ops_{&browse,          &resolve,  &register_service, &create_connection,
                              &register_record, &sock_fd,  &process_result,   &deallocate,
                              &full_name,       true};
};

}  // namespace vantrel::testing_dnssd
