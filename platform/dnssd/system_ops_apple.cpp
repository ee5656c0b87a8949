// dns_sd as the system's responder provides it, with records of our own for
// the advertised host name.
#include "dnssd_ops.hpp"

namespace vantrel::platform::dnssd {

const Ops& system_ops() {
    static const Ops ops{
        .browse = &DNSServiceBrowse,
        .resolve = &DNSServiceResolve,
        .register_service = &DNSServiceRegister,
        .create_connection = &DNSServiceCreateConnection,
        .register_record = &DNSServiceRegisterRecord,
        .ref_sock_fd = &DNSServiceRefSockFD,
        .process_result = &DNSServiceProcessResult,
        .ref_deallocate = &DNSServiceRefDeallocate,
        .construct_full_name = &DNSServiceConstructFullName,
        .no_auto_rename = true,
    };
    return ops;
}

}  // namespace vantrel::platform::dnssd
