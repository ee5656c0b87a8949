// dns_sd as Avahi's compatibility library provides it: no records of the
// program's own and no flags on a registration (it renames on a conflict).
#include "dnssd_ops.hpp"

namespace vantrel::platform::dnssd {

const Ops& system_ops() {
    static const Ops ops{
        .browse = &DNSServiceBrowse,
        .resolve = &DNSServiceResolve,
        .register_service = &DNSServiceRegister,
        .create_connection = nullptr,
        .register_record = nullptr,
        .ref_sock_fd = &DNSServiceRefSockFD,
        .process_result = &DNSServiceProcessResult,
        .ref_deallocate = &DNSServiceRefDeallocate,
        .construct_full_name = &DNSServiceConstructFullName,
        .no_auto_rename = false,
    };
    return ops;
}

}  // namespace vantrel::platform::dnssd
