// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the Accessibility trust check, beside Core Graphics.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

#ifdef __cplusplus
extern "C" {
#endif

// Whether the process may post input; with the prompt option true, macOS asks the user.
Boolean AXIsProcessTrustedWithOptions(CFDictionaryRef options);
extern const CFStringRef kAXTrustedCheckOptionPrompt;

#ifdef __cplusplus
}
#endif
