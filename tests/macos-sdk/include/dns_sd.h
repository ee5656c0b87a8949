// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's DNS Service Discovery C documentation: browsing, resolving and
// registering services and records with the system's responder.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// DNSServiceRef and DNSRecordRef are opaque handles: their structures are only declared, so code
// can pass, store and compare the pointers but never look inside them.
typedef struct VantrelDNSServiceRef* DNSServiceRef;
typedef struct VantrelDNSRecordRef* DNSRecordRef;
// Flags are bits to be ORed together; a browse reply with flags 0x3 (kDNSServiceFlagsAdd |
// kDNSServiceFlagsMoreComing) reports a service that appeared, with more replies already queued
// behind it.
typedef uint32_t DNSServiceFlags;
typedef int32_t DNSServiceErrorType;

enum {
    kDNSServiceFlagsMoreComing = 0x1,
    kDNSServiceFlagsAdd = 0x2,
    kDNSServiceFlagsDefault = 0x4,
    kDNSServiceFlagsNoAutoRename = 0x8,
    kDNSServiceFlagsShared = 0x10,
    kDNSServiceFlagsUnique = 0x20,
};
// Success is zero and every error is negative, so callers test a result against
// kDNSServiceErr_NoError instead of matching each code.
enum {
    kDNSServiceErr_NoError = 0,
    kDNSServiceErr_Unknown = -65537,
    kDNSServiceErr_NoSuchName = -65538,
    kDNSServiceErr_NoMemory = -65539,
    kDNSServiceErr_BadParam = -65540,
    kDNSServiceErr_BadReference = -65541,
    kDNSServiceErr_BadState = -65542,
    kDNSServiceErr_BadFlags = -65543,
    kDNSServiceErr_Unsupported = -65544,
    kDNSServiceErr_NotInitialized = -65545,
    kDNSServiceErr_AlreadyRegistered = -65547,
    kDNSServiceErr_NameConflict = -65548,
    kDNSServiceErr_Invalid = -65549,
    kDNSServiceErr_ServiceNotRunning = -65563,
    kDNSServiceErr_PolicyDenied = -65570,
};
enum {
    kDNSServiceClass_IN = 1,
};
enum {
    kDNSServiceType_A = 1,
    kDNSServiceType_PTR = 12,
    kDNSServiceType_TXT = 16,
    kDNSServiceType_AAAA = 28,
    kDNSServiceType_SRV = 33,
};
// Interface index 0 lets the responder use every interface instead of one chosen by index.
#define kDNSServiceInterfaceIndexAny 0
#define kDNSServiceMaxServiceName 64
#define kDNSServiceMaxDomainName 1009

// Each reply gets back the sdRef and the context pointer given to the call that started the
// operation, which is how a callback finds its caller's state.
typedef void (*DNSServiceBrowseReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      DNSServiceErrorType errorCode, const char* serviceName, const char* regtype,
                                      const char* replyDomain, void* context);
// port is in network byte order.
typedef void (*DNSServiceResolveReply)(DNSServiceRef sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       DNSServiceErrorType errorCode, const char* fullname, const char* hosttarget,
                                       uint16_t port, uint16_t txtLen, const unsigned char* txtRecord,
                                       void* context);
typedef void (*DNSServiceRegisterReply)(DNSServiceRef sdRef, DNSServiceFlags flags, DNSServiceErrorType errorCode,
                                        const char* name, const char* regtype, const char* domain, void* context);
typedef void (*DNSServiceRegisterRecordReply)(DNSServiceRef sdRef, DNSRecordRef RecordRef, DNSServiceFlags flags,
                                              DNSServiceErrorType errorCode, void* context);

// On success these calls fill *sdRef; replies come only when the caller reads the descriptor from
// DNSServiceRefSockFD and then calls DNSServiceProcessResult.
DNSServiceErrorType DNSServiceBrowse(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                     const char* regtype, const char* domain, DNSServiceBrowseReply callBack,
                                     void* context);
DNSServiceErrorType DNSServiceResolve(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                      const char* name, const char* regtype, const char* domain,
                                      DNSServiceResolveReply callBack, void* context);
// port in network byte order; txtRecord of txtLen bytes.
DNSServiceErrorType DNSServiceRegister(DNSServiceRef* sdRef, DNSServiceFlags flags, uint32_t interfaceIndex,
                                       const char* name, const char* regtype, const char* domain, const char* host,
                                       uint16_t port, uint16_t txtLen, const void* txtRecord,
                                       DNSServiceRegisterReply callBack, void* context);
// A shared connection that DNSServiceRegisterRecord adds individual records to; they last as long
// as the connection.
DNSServiceErrorType DNSServiceCreateConnection(DNSServiceRef* sdRef);
// The flags must say kDNSServiceFlagsShared or kDNSServiceFlagsUnique; rdata holds rdlen bytes of
// the record's data, typed by rrtype and rrclass.
DNSServiceErrorType DNSServiceRegisterRecord(DNSServiceRef sdRef, DNSRecordRef* RecordRef, DNSServiceFlags flags,
                                             uint32_t interfaceIndex, const char* fullname, uint16_t rrtype,
                                             uint16_t rrclass, uint16_t rdlen, const void* rdata, uint32_t ttl,
                                             DNSServiceRegisterRecordReply callBack, void* context);
int DNSServiceRefSockFD(DNSServiceRef sdRef);
// Reads pending replies and runs their callbacks on the calling thread, blocking if nothing is
// waiting.
DNSServiceErrorType DNSServiceProcessResult(DNSServiceRef sdRef);
// Ends the operation: no callback runs afterwards, and a registration's records are withdrawn.
void DNSServiceRefDeallocate(DNSServiceRef sdRef);
// fullName must have room for kDNSServiceMaxDomainName bytes.
DNSServiceErrorType DNSServiceConstructFullName(char* const fullName, const char* const service,
                                                const char* const regtype, const char* const domain);

#ifdef __cplusplus
}
#endif
