// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the runtime's integer types (64-bit systems).
#pragma once

#include <limits.h>
#include <objc/objc.h>

typedef long NSInteger;
typedef unsigned long NSUInteger;
#define NSIntegerMax LONG_MAX
#define NSIntegerMin LONG_MIN
#define NSUIntegerMax ULONG_MAX
