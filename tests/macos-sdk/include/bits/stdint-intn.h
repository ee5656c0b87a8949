// Stand-in for the C library's exact-width signed integers, taking the place
// of glibc's header of this name: on Darwin int64_t is long long (Apple's
// <sys/_types/_int64_t.h>), where glibc's 64-bit systems make it long. Both
// are 64 bits, but they are different types for overloads, templates and
// printf formats, and code that mixes int64_t with long must be caught here
// as a Mac's compiler would catch it.
#ifndef _BITS_STDINT_INTN_H
#define _BITS_STDINT_INTN_H 1

typedef signed char int8_t;
typedef short int16_t;
typedef int int32_t;
typedef long long int64_t;

#endif
