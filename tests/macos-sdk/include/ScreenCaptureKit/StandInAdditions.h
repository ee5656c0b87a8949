// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: what the real framework's imports (Foundation,
// dispatch) declare and the stand-ins of those do not yet, needed by the
// screen capture code. Not part of Apple's SDK: fold these into
// Foundation/NSValue.h and dispatch/dispatch.h when those grow.
#pragma once

#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#pragma clang assume_nonnull begin

#ifdef __OBJC__
@interface NSNumber (VantrelStandInAdditions)
@property (readonly) double doubleValue;
@end

@protocol OS_dispatch_queue_attr <OS_dispatch_object>
@end
typedef NSObject<OS_dispatch_queue_attr>* dispatch_queue_attr_t;
#define VANTREL_DISPATCH_CREATES __attribute__((ns_returns_retained))
#else
typedef struct dispatch_queue_attr_s* dispatch_queue_attr_t;
#define VANTREL_DISPATCH_CREATES
#endif

// A queue that runs one block at a time, in order.
#define DISPATCH_QUEUE_SERIAL NULL

#ifdef __cplusplus
extern "C" {
#endif

VANTREL_DISPATCH_CREATES dispatch_queue_t dispatch_queue_create(const char* _Nullable label,
                                                                dispatch_queue_attr_t _Nullable attr);

#ifdef __cplusplus
}
#endif

#undef VANTREL_DISPATCH_CREATES

#pragma clang assume_nonnull end
