// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: queues, the main queue and signal sources.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Dispatch objects are Objective-C objects in Objective-C code (so ARC
// retains and releases them, and they can sit in containers and blocks), and
// opaque pointers elsewhere, where a subtype converts to its base as the
// library's own hierarchy does: a source or the main queue is an object, the
// main queue is a queue.
#ifdef __OBJC__
#import <Foundation/NSObject.h>

@protocol OS_dispatch_object <NSObject>
@end
@protocol OS_dispatch_queue <OS_dispatch_object>
@end
@protocol OS_dispatch_queue_serial <OS_dispatch_queue>
@end
@protocol OS_dispatch_queue_main <OS_dispatch_queue_serial>
@end
@protocol OS_dispatch_source <OS_dispatch_object>
@end

typedef NSObject<OS_dispatch_object>* dispatch_object_t;
typedef NSObject<OS_dispatch_queue>* dispatch_queue_t;
typedef NSObject<OS_dispatch_queue_main>* dispatch_queue_main_t;
typedef NSObject<OS_dispatch_source>* dispatch_source_t;
// Made by the call: the caller owns the new object.
#define VANTREL_DISPATCH_CREATES __attribute__((ns_returns_retained))
#elif defined(__cplusplus)
struct dispatch_object_s {};
struct dispatch_queue_s : dispatch_object_s {};
struct dispatch_queue_main_s : dispatch_queue_s {};
struct dispatch_source_s : dispatch_object_s {};

typedef dispatch_object_s* dispatch_object_t;
typedef dispatch_queue_s* dispatch_queue_t;
typedef dispatch_queue_main_s* dispatch_queue_main_t;
typedef dispatch_source_s* dispatch_source_t;
#define VANTREL_DISPATCH_CREATES
#else
// Plain C has no subtyping: any dispatch object goes where one is taken.
typedef void* dispatch_object_t;
typedef struct dispatch_queue_s* dispatch_queue_t;
typedef struct dispatch_queue_s* dispatch_queue_main_t;
typedef struct dispatch_source_s* dispatch_source_t;
#define VANTREL_DISPATCH_CREATES
#endif

// What a source monitors; DISPATCH_SOURCE_TYPE_SIGNAL takes a signal number
// as its handle and no mask.
typedef const struct dispatch_source_type_s* dispatch_source_type_t;

#ifdef __BLOCKS__
typedef void (^dispatch_block_t)(void);
#endif

#pragma clang assume_nonnull begin

#ifdef __cplusplus
extern "C" {
#endif

// The SDK names an object of the library here; which one is no concern of a
// check that never links.
extern const struct dispatch_source_type_s vantrel_dispatch_source_type_signal;
#define DISPATCH_SOURCE_TYPE_SIGNAL (&vantrel_dispatch_source_type_signal)

// The serial queue bound to the main thread, which the app's run loop drains.
dispatch_queue_main_t dispatch_get_main_queue(void);

#ifdef __BLOCKS__
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
#endif
void dispatch_async_f(dispatch_queue_t queue, void* _Nullable context, void (*work)(void* _Nullable));

// New sources start inactive: set the handlers, then resume or activate.
VANTREL_DISPATCH_CREATES dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                                                  uintptr_t mask, dispatch_queue_t _Nullable queue);
#ifdef __BLOCKS__
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t _Nullable handler);
void dispatch_source_set_cancel_handler(dispatch_source_t source, dispatch_block_t _Nullable handler);
#endif
// Stops further handler calls; the cancel handler, if any, runs once.
void dispatch_source_cancel(dispatch_source_t source);
intptr_t dispatch_source_testcancel(dispatch_source_t source);

void dispatch_activate(dispatch_object_t object);
void dispatch_suspend(dispatch_object_t object);
void dispatch_resume(dispatch_object_t object);

#ifdef __cplusplus
}
#endif

#pragma clang assume_nonnull end

#undef VANTREL_DISPATCH_CREATES
