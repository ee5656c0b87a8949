// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the description of a process tap. Held against the
// MacOSX14.2 SDK (see SOURCES.md): the class is marked macOS 12.0 there, but
// nothing takes one before macOS 14.2, where the tap functions come; the
// private flag's setter is setPrivate:, and the mute behaviour's getter isMuted.
#pragma once

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSInteger, CATapMuteBehavior) {
    CATapUnmuted = 0,
    CATapMuted = 1,
    CATapMutedWhenTapped = 2
} __attribute__((availability(macos, introduced = 13.0)));

__attribute__((availability(macos, introduced = 12.0)))
@interface CATapDescription : NSObject
- (instancetype)init;
- (instancetype)initStereoMixdownOfProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initStereoGlobalTapButExcludeProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initMonoMixdownOfProcesses:(NSArray<NSNumber*>*)processes;
- (instancetype)initMonoGlobalTapButExcludeProcesses:(NSArray<NSNumber*>*)processes;
@property (atomic, copy) NSString* name;
@property (atomic, copy) NSUUID* UUID;
@property (atomic, copy, readwrite) NSArray<NSNumber*>* processes;
@property (atomic, readwrite, getter=isMono) BOOL mono;
@property (atomic, readwrite, getter=isExclusive) BOOL exclusive;
@property (atomic, readwrite, getter=isMixdown) BOOL mixdown;
@property (atomic, readwrite, getter=isPrivate, setter=setPrivate:) BOOL privateTap;
@property (atomic, readwrite, getter=isMuted) CATapMuteBehavior muteBehavior;
@end
