// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the URL loading system's error domain and codes.
#pragma once

#import <Foundation/NSError.h>

#ifdef __cplusplus
extern "C" {
#endif
extern NSErrorDomain const NSURLErrorDomain;
#ifdef __cplusplus
}
#endif

enum : NSInteger {
    NSURLErrorFileDoesNotExist = -1100,
};
