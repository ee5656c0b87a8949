// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: a navigation's handle, returned by loads.
#pragma once

#import <Foundation/Foundation.h>

@interface WKNavigation : NSObject
@end
