// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: looking up classes and selectors by name.
#pragma once

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

// The class of that name, or nil when none is loaded.
Class _Nullable objc_getClass(const char* _Nonnull name);
Class objc_lookUpClass(const char* name);
// The selector of that name, registered if new.
SEL sel_registerName(const char* str);
const char* sel_getName(SEL sel);

#ifdef __cplusplus
}
#endif
