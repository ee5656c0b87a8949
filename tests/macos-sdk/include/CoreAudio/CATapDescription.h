// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the description of a process tap (macOS 14.2).
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, CATapMuteBehavior) {
    CATapUnmuted = 0,
    CATapMuted = 1,
    CATapMutedWhenTapped = 2,
} __attribute__((availability(macos, introduced = 14.2)));

__attribute__((availability(macos, introduced = 14.2)))
@interface CATapDescription : NSObject
- (instancetype)initStereoMixdownOfProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initStereoGlobalTapButExcludeProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initMonoMixdownOfProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initMonoGlobalTapButExcludeProcesses:(NSArray<NSNumber*>*)processes;
@property(copy) NSString* name;
@property(copy) NSArray<NSNumber*>* processes;
@property(strong) NSUUID* UUID;
@property(getter=isPrivate) BOOL privateTap;
@property CATapMuteBehavior muteBehavior;
@property(getter=isMixdown) BOOL mixdown;
@property(getter=isMono) BOOL mono;
@property(getter=isExclusive) BOOL exclusive;
@end
