// The dns_sd.h calls the backend makes, as a table: the system's functions in
// the program, recording fakes in tests of the paths a system library here
// cannot take (host address records, refusing a renamed registration).
#pragma once

#include <dns_sd.h>

namespace vantrel::platform::dnssd {

struct Ops {
    DNSServiceErrorType (*browse)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                  DNSServiceBrowseReply, void*);
    DNSServiceErrorType (*resolve)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                   const char*, DNSServiceResolveReply, void*);
    DNSServiceErrorType (*register_service)(DNSServiceRef*, DNSServiceFlags, uint32_t, const char*, const char*,
                                            const char*, const char*, uint16_t, uint16_t, const void*,
                                            DNSServiceRegisterReply, void*);
    // Null where the library cannot register records of its own (then the
    // service names the responder's own host, which has the host's addresses).
    DNSServiceErrorType (*create_connection)(DNSServiceRef*);
    DNSServiceErrorType (*register_record)(DNSServiceRef, DNSRecordRef*, DNSServiceFlags, uint32_t, const char*,
                                           uint16_t, uint16_t, uint16_t, const void*, uint32_t,
                                           DNSServiceRegisterRecordReply, void*);
    int (*ref_sock_fd)(DNSServiceRef);
    DNSServiceErrorType (*process_result)(DNSServiceRef);
    void (*ref_deallocate)(DNSServiceRef);
    int (*construct_full_name)(char*, const char*, const char*, const char*);
    // Whether the library takes kDNSServiceFlagsNoAutoRename; without it a
    // conflict shows as a registration under another name.
    bool no_auto_rename;
};

// The functions of the system's dns_sd library.
const Ops& system_ops();

}  // namespace vantrel::platform::dnssd
