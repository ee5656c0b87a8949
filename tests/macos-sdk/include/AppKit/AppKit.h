// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the AppKit classes the app's window uses.
#pragma once

#import <Foundation/Foundation.h>

#import <AppKit/NSResponder.h>
#import <AppKit/NSView.h>
#import <AppKit/NSEvent.h>
#import <AppKit/NSMenu.h>
#import <AppKit/NSMenuItem.h>
#import <AppKit/NSWindow.h>
#import <AppKit/NSApplication.h>
