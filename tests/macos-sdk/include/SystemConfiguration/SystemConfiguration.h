// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the network interfaces as SystemConfiguration lists
// them (SCNetworkConfiguration.h), each with its BSD name and type.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VANTREL_SC_NETWORK_API __attribute__((availability(macos, introduced = 10.4)))

#pragma clang assume_nonnull begin

typedef const struct VantrelSCNetworkInterface* SCNetworkInterfaceRef;

// Interface types, compared with CFEqual (their text is not part of the API).
extern const CFStringRef kSCNetworkInterfaceTypeEthernet VANTREL_SC_NETWORK_API;
extern const CFStringRef kSCNetworkInterfaceTypeIEEE80211 VANTREL_SC_NETWORK_API;

// Every network-capable interface of the system; the caller releases the array.
CFArrayRef SCNetworkInterfaceCopyAll(void) VANTREL_SC_NETWORK_API;
// "en0" and the like; NULL when the interface has no BSD name.
CFStringRef _Nullable SCNetworkInterfaceGetBSDName(SCNetworkInterfaceRef interface) VANTREL_SC_NETWORK_API;
CFStringRef _Nullable SCNetworkInterfaceGetInterfaceType(SCNetworkInterfaceRef interface) VANTREL_SC_NETWORK_API;

#pragma clang assume_nonnull end

#undef VANTREL_SC_NETWORK_API

#ifdef __cplusplus
}
#endif
