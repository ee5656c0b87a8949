// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: sending a message. Declared without parameters, as
// the SDK does by default: every call casts it to the method's exact type.
#pragma once

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

void objc_msgSend(void);

#ifdef __cplusplus
}
#endif
