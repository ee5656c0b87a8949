// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: time intervals, in seconds.
#pragma once

#import <Foundation/NSObject.h>

typedef double NSTimeInterval;
