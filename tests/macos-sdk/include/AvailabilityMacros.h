// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the deployment target as version numbers.
#pragma once

// clang states the target it compiles for; the SDK names it this way.
#define MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#define __MAC_OS_X_VERSION_MIN_REQUIRED __ENVIRONMENT_MAC_OS_X_VERSION_MIN_REQUIRED__
#define MAC_OS_X_VERSION_MAX_ALLOWED 140200
#define __MAC_OS_X_VERSION_MAX_ALLOWED 140200
#define MAC_OS_X_VERSION_10_6 1060
#define MAC_OS_X_VERSION_10_9 1090
#define MAC_OS_X_VERSION_10_15 101500
