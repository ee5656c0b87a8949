// Stand-in of the SDK's declarations for the macOS cross-check, written from
// Apple's documentation: the ScreenCaptureKit classes, protocols and frame
// keys that streaming one display uses (macOS 12.3).
#pragma once

#import <CoreGraphics/CoreGraphics.h>
#import <CoreMedia/CoreMedia.h>
#import <CoreVideo/CoreVideo.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#import <ScreenCaptureKit/StandInAdditions.h>

#define VANTREL_SC_API __attribute__((availability(macos, introduced = 12.3)))

#pragma clang assume_nonnull begin

VANTREL_SC_API
@interface SCWindow : NSObject
@end

VANTREL_SC_API
@interface SCDisplay : NSObject
@property (readonly) CGDirectDisplayID displayID;
// In points.
@property (readonly) NSInteger width;
@property (readonly) NSInteger height;
@property (readonly) CGRect frame;
@end

VANTREL_SC_API
@interface SCShareableContent : NSObject
// The handler runs on a queue of the system's, with the content or an error
// (such as a refusal of the screen recording permission).
+ (void)getShareableContentWithCompletionHandler:(void (^)(SCShareableContent* _Nullable shareableContent,
                                                           NSError* _Nullable error))completionHandler;
@property (readonly) NSArray<SCDisplay*>* displays;
@property (readonly) NSArray<SCWindow*>* windows;
@end

VANTREL_SC_API
@interface SCContentFilter : NSObject
// The whole display but the windows listed.
- (instancetype)initWithDisplay:(SCDisplay*)display excludingWindows:(NSArray<SCWindow*>*)excluded;
@end

VANTREL_SC_API
@interface SCStreamConfiguration : NSObject
// The output's size in pixels.
@property size_t width;
@property size_t height;
// The least time between two frames: one over the highest frame rate.
@property CMTime minimumFrameInterval;
@property OSType pixelFormat;
@property BOOL showsCursor;
// Frames the stream holds, 3 (the least) to 8.
@property NSInteger queueDepth;
// One of Core Graphics' colour space names; the display's own without one.
@property CFStringRef colorSpaceName;
@end

typedef NS_ENUM(NSInteger, SCStreamOutputType) {
    SCStreamOutputTypeScreen = 0,
    SCStreamOutputTypeAudio __attribute__((availability(macos, introduced = 13.0))) = 1,
} VANTREL_SC_API;

typedef NS_ENUM(NSInteger, SCFrameStatus) {
    SCFrameStatusComplete = 0,   // a new frame
    SCFrameStatusIdle = 1,       // nothing changed on the display
    SCFrameStatusBlank = 2,      // the display is blank
    SCFrameStatusSuspended = 3,  // updates are suspended
    SCFrameStatusStarted = 4,    // the first frame after the stream started
    SCFrameStatusStopped = 5,    // the stream is stopped
} VANTREL_SC_API;

// Keys of the attachments dictionary of a stream's sample buffer.
typedef NSString* SCStreamFrameInfo;
#ifdef __cplusplus
extern "C" {
#endif
// An NSNumber of SCFrameStatus.
extern SCStreamFrameInfo const SCStreamFrameInfoStatus VANTREL_SC_API;
extern SCStreamFrameInfo const SCStreamFrameInfoDisplayTime VANTREL_SC_API;
// NSNumbers: the display's points-to-pixels scale, and the scale of the
// content within the frame.
extern SCStreamFrameInfo const SCStreamFrameInfoScaleFactor VANTREL_SC_API;
extern SCStreamFrameInfo const SCStreamFrameInfoContentScale VANTREL_SC_API;
// A rectangle's dictionary: where the content lies in the frame, in points.
extern SCStreamFrameInfo const SCStreamFrameInfoContentRect VANTREL_SC_API;
// An array of rectangles: the areas redrawn or moved since the last frame,
// in pixels (not points: at a scale of 2 they are twice a point's numbers).
extern SCStreamFrameInfo const SCStreamFrameInfoDirtyRects VANTREL_SC_API;
#ifdef __cplusplus
}
#endif

@class SCStream;

VANTREL_SC_API
@protocol SCStreamOutput <NSObject>
@optional
// On the queue given with the output; the buffer is valid for the call only.
- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type;
@end

VANTREL_SC_API
@protocol SCStreamDelegate <NSObject>
@optional
- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error;
@end

VANTREL_SC_API
@interface SCStream : NSObject
- (instancetype)initWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)streamConfig
                      delegate:(nullable id<SCStreamDelegate>)delegate;
- (BOOL)addStreamOutput:(id<SCStreamOutput>)output
                   type:(SCStreamOutputType)type
     sampleHandlerQueue:(nullable dispatch_queue_t)sampleHandlerQueue
                  error:(NSError* _Nullable* _Nullable)error;
- (BOOL)removeStreamOutput:(id<SCStreamOutput>)output
                      type:(SCStreamOutputType)type
                     error:(NSError* _Nullable* _Nullable)error;
- (void)startCaptureWithCompletionHandler:(nullable void (^)(NSError* _Nullable error))completionHandler;
- (void)stopCaptureWithCompletionHandler:(nullable void (^)(NSError* _Nullable error))completionHandler;
@end

#pragma clang assume_nonnull end

#undef VANTREL_SC_API
