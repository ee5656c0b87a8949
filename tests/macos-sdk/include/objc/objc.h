// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the runtime's basic types (id, Class, SEL, BOOL, nil).
#pragma once

#include <stdbool.h>

// Apple's C library defines this in <sys/cdefs.h>, which the runtime's
// headers include; glibc, standing in for that library here, does not.
#ifndef __unused
#define __unused __attribute__((__unused__))
#endif

// Objective-C compilers know these three already; plain C and C++ see them
// as pointers to the runtime's opaque structures.
#ifndef __OBJC__
typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
#endif

// A real bool on Apple silicon.
typedef bool BOOL;

// The compiler's own Boolean literals where it has them, so that @YES boxes.
#if defined(__OBJC__) && __has_feature(objc_bool)
#define YES __objc_yes
#define NO __objc_no
#else
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#endif

#ifndef nil
#if defined(__cplusplus)
#define nil nullptr
#define Nil nullptr
#else
#define nil ((void*)0)
#define Nil ((void*)0)
#endif
#endif
