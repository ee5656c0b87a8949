// Stand-in for the C library's exact-width unsigned integers: uint64_t is
// unsigned long long on Darwin (see stdint-intn.h beside this file).
#ifndef _BITS_STDINT_UINTN_H
#define _BITS_STDINT_UINTN_H 1

typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;

#endif
