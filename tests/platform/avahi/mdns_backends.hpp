// The two mDNS backends that run on the test responder: Avahi's own client
// library, and the dns_sd one (the macOS backend) on Avahi's compatibility
// library. Every behaviour test runs against both.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dnssd/dnssd_mdns.hpp"
#include "platform/linux/avahi/avahi_mdns.hpp"

namespace vantrel::testing_avahi {

struct AvahiBackend {
    using Mdns = platform::AvahiMdns;
    static constexpr const char* name = "Avahi";
    // The service's host: the name asked for, with address records of its own.
    static constexpr const char* advertised_host = "vantrel.local";
    static constexpr bool own_host_records = true;
};

struct DnssdBackend {
    using Mdns = platform::DnssdMdns;
    static constexpr const char* name = "Dnssd";
    // The compatibility library cannot add records of its own, so the service
    // names the responder's host (the fixture's), which has the host's addresses.
    static constexpr const char* advertised_host = "vantrel-test-host.local";
    static constexpr bool own_host_records = false;
};

using MdnsBackends = testing::Types<AvahiBackend, DnssdBackend>;

struct BackendName {
    template <class Backend>
    static std::string GetName(int) {
        return Backend::name;
    }
};

}  // namespace vantrel::testing_avahi
