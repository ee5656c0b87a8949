// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the Foundation classes the app's Objective-C uses.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
// Importing Foundation brings Grand Central Dispatch along, as on a Mac.
#include <dispatch/dispatch.h>

#import <Foundation/NSObjCRuntime.h>
#import <Foundation/NSObject.h>
#import <Foundation/NSString.h>
#import <Foundation/NSData.h>
#import <Foundation/NSArray.h>
#import <Foundation/NSDictionary.h>
#import <Foundation/NSValue.h>
#import <Foundation/NSUUID.h>
#import <Foundation/NSError.h>
#import <Foundation/NSURL.h>
#import <Foundation/NSURLRequest.h>
#import <Foundation/NSURLResponse.h>
#import <Foundation/NSURLError.h>
#import <Foundation/NSDate.h>
#import <Foundation/NSGeometry.h>
#import <Foundation/NSNotification.h>
#import <Foundation/NSOperation.h>
#import <Foundation/NSException.h>
