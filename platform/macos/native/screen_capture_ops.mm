// The ScreenCaptureKit table (macOS only; built with ARC): the displays this
// process may capture, and a stream whose sample buffers are read here into
// plain frames. The system answers on queues of its own: every wait for it
// is bounded, and an answer that comes too late lands in state that outlives
// the wait.
#import <CoreMedia/CoreMedia.h>
#import <CoreVideo/CoreVideo.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#include <dispatch/dispatch.h>
#include <objc/runtime.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/macos/native/system_ops.hpp"

namespace vantrel::platform::macos {

static_assert(frame_status_complete == SCFrameStatusComplete);
static_assert(frame_status_idle == SCFrameStatusIdle);
static_assert(frame_status_blank == SCFrameStatusBlank);
static_assert(frame_status_suspended == SCFrameStatusSuspended);
static_assert(frame_status_started == SCFrameStatusStarted);
static_assert(frame_status_stopped == SCFrameStatusStopped);
static_assert(pixel_format_32bgra == kCVPixelFormatType_32BGRA);

namespace {

// What one completion handler answers, waited for at most a while; the
// handler may still run after the wait gave up.
template <typename T>
class Answer {
public:
    void give(T value) {
        std::lock_guard lock(mutex_);
        if (!value_) value_ = std::move(value);
        ready_.notify_all();
    }
    std::optional<T> wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, timeout, [this] { return value_.has_value(); });
        return value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<T> value_;
};

std::string text_of(NSError* error) {
    const char* text = error ? error.localizedDescription.UTF8String : nullptr;
    return text ? text : "no reason given";
}

std::string no_answer(std::chrono::milliseconds timeout) {
    return "the system did not answer within " + std::to_string(timeout.count()) + " ms";
}

// The stream's handlers, called under the lock so that once it is closed no
// handler runs or will run.
struct Handlers {
    std::mutex mutex;
    bool open = true;
    StreamFrameHandler on_frame;
    StreamStopHandler on_stop;

    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

template <typename Kind>
Kind* as(id object) {
    return [object isKindOfClass:[Kind class]] ? (Kind*)object : nil;
}

// The frame information attached to a sample buffer, and its pixels locked
// for reading while on_frame runs.
void read_frame(CMSampleBufferRef sample, const StreamFrameHandler& on_frame) {
    StreamFrame frame;
    std::vector<CgRect> rects;
    NSDictionary* info = nil;
    if (CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false)) {
        NSArray* list = (__bridge NSArray*)attachments;
        if (list.count > 0) info = as<NSDictionary>(list[0]);
    }
    if (info) {
        if (NSNumber* status = as<NSNumber>(info[SCStreamFrameInfoStatus])) frame.status = status.integerValue;
        if (NSNumber* scale = as<NSNumber>(info[SCStreamFrameInfoScaleFactor])) frame.scale_factor = scale.doubleValue;
        if (NSNumber* scale = as<NSNumber>(info[SCStreamFrameInfoContentScale]))
            frame.content_scale = scale.doubleValue;
        if (NSArray* dirty = as<NSArray>(info[SCStreamFrameInfoDirtyRects])) {
            bool readable = true;
            for (NSUInteger i = 0; i < dirty.count && readable; ++i) {
                NSDictionary* item = as<NSDictionary>(dirty[i]);
                CGRect r;
                readable = item && CGRectMakeWithDictionaryRepresentation((__bridge CFDictionaryRef)item, &r);
                if (readable) rects.push_back(CgRect{{r.origin.x, r.origin.y}, {r.size.width, r.size.height}});
            }
            if (readable) frame.dirty_rects = std::span<const CgRect>(rects);
        }
    }

    CVPixelBufferRef pixels = CMSampleBufferGetImageBuffer(sample);
    const bool locked = pixels && CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly) == kCVReturnSuccess;
    if (locked) {
        frame.pixel_format = CVPixelBufferGetPixelFormatType(pixels);
        frame.width = CVPixelBufferGetWidth(pixels);
        frame.height = CVPixelBufferGetHeight(pixels);
        frame.bytes_per_row = CVPixelBufferGetBytesPerRow(pixels);
        frame.byte_count = CVPixelBufferGetDataSize(pixels);
        frame.bytes = static_cast<const std::uint8_t*>(CVPixelBufferGetBaseAddress(pixels));
    }
    on_frame(frame);
    if (locked) CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
}

}  // namespace
}  // namespace vantrel::platform::macos

using vantrel::platform::macos::Handlers;

// The stream's output and delegate: hands each screen frame and the stream's
// end to the handlers while they are open.
@interface VantrelStreamReceiver : NSObject <SCStreamOutput, SCStreamDelegate>
- (instancetype)initWithHandlers:(std::shared_ptr<Handlers>)handlers;
@end

@implementation VantrelStreamReceiver {
    std::shared_ptr<Handlers> _handlers;
}

- (instancetype)initWithHandlers:(std::shared_ptr<Handlers>)handlers {
    if ((self = [super init])) _handlers = std::move(handlers);
    return self;
}

- (void)stream:(SCStream*)stream didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer ofType:(SCStreamOutputType)type {
    if (type != SCStreamOutputTypeScreen) return;
    std::lock_guard lock(_handlers->mutex);
    if (_handlers->open) vantrel::platform::macos::read_frame(sampleBuffer, _handlers->on_frame);
}

- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error {
    std::lock_guard lock(_handlers->mutex);
    if (_handlers->open) _handlers->on_stop(vantrel::platform::macos::text_of(error));
}

@end

namespace vantrel::platform::macos {
namespace {

// A running stream and what it needs kept alive: the system holds its
// output and delegate only weakly.
struct StreamSession {
    SCStream* stream = nil;
    VantrelStreamReceiver* receiver = nil;
    dispatch_queue_t queue = nil;
    std::shared_ptr<Handlers> handlers;
};

struct Content {
    SCShareableContent* content = nil;
    NSError* error = nil;
};

std::expected<std::vector<ShareableDisplay>, std::string> shareable_displays(std::chrono::milliseconds timeout) {
    if (!objc_getClass("SCShareableContent")) return std::unexpected(std::string("ScreenCaptureKit is missing"));
    auto answer = std::make_shared<Answer<Content>>();
    [SCShareableContent getShareableContentWithCompletionHandler:^(SCShareableContent* content, NSError* error) {
      answer->give(Content{content, error});
    }];
    auto got = answer->wait(timeout);
    if (!got) return std::unexpected(no_answer(timeout));
    if (!got->content) return std::unexpected(text_of(got->error));
    std::vector<ShareableDisplay> displays;
    for (NSUInteger i = 0; i < got->content.displays.count; ++i) {
        SCDisplay* display = got->content.displays[i];
        displays.push_back({display.displayID, (__bridge_retained void*)display});
    }
    return displays;
}

void stop_session(std::unique_ptr<StreamSession> session, std::chrono::milliseconds timeout) {
    session->handlers->close();
    auto stopped = std::make_shared<Answer<bool>>();
    [session->stream stopCaptureWithCompletionHandler:^(NSError*) {
      stopped->give(true);
    }];
    stopped->wait(timeout);
}

std::expected<ObjcId, std::string> start_stream(const StreamRequest& request, StreamFrameHandler on_frame,
                                                StreamStopHandler on_stop, std::chrono::milliseconds timeout) {
    if (!objc_getClass("SCStream")) return std::unexpected(std::string("ScreenCaptureKit is missing"));
    SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:(__bridge SCDisplay*)request.display
                                                      excludingWindows:@[]];
    SCStreamConfiguration* configuration = [[SCStreamConfiguration alloc] init];
    configuration.width = request.width;
    configuration.height = request.height;
    configuration.pixelFormat = request.pixel_format;
    configuration.minimumFrameInterval =
        CMTimeMake(request.minimum_frame_interval.value, request.minimum_frame_interval.timescale);
    configuration.showsCursor = request.shows_cursor;
    configuration.queueDepth = NSInteger(request.queue_depth);
    if (request.srgb) configuration.colorSpaceName = kCGColorSpaceSRGB;

    auto session = std::make_unique<StreamSession>();
    session->handlers = std::make_shared<Handlers>();
    session->handlers->on_frame = std::move(on_frame);
    session->handlers->on_stop = std::move(on_stop);
    session->receiver = [[VantrelStreamReceiver alloc] initWithHandlers:session->handlers];
    session->stream = [[SCStream alloc] initWithFilter:filter configuration:configuration delegate:session->receiver];
    if (!session->stream) return std::unexpected(std::string("the stream could not be made"));
    session->queue = dispatch_queue_create("vantrel.capture", DISPATCH_QUEUE_SERIAL);
    NSError* error = nil;
    if (![session->stream addStreamOutput:session->receiver
                                     type:SCStreamOutputTypeScreen
                       sampleHandlerQueue:session->queue
                                    error:&error])
        return std::unexpected(text_of(error));

    auto started = std::make_shared<Answer<std::optional<std::string>>>();
    [session->stream startCaptureWithCompletionHandler:^(NSError* failure) {
      started->give(failure ? std::optional<std::string>(text_of(failure)) : std::nullopt);
    }];
    auto got = started->wait(timeout);
    if (!got || *got) {
        // It may start after all: stop it, and hear nothing of it.
        std::string why = got ? **got : no_answer(timeout);
        stop_session(std::move(session), timeout);
        return std::unexpected(std::move(why));
    }
    return static_cast<ObjcId>(session.release());
}

}  // namespace

std::shared_ptr<const ScreenCaptureOps> screen_capture_ops() {
    auto ops = std::make_shared<ScreenCaptureOps>();
    ops->shareable_displays = &shareable_displays;
    ops->start_stream = &start_stream;
    ops->stop_stream = [](ObjcId stream, std::chrono::milliseconds timeout) {
        if (stream) stop_session(std::unique_ptr<StreamSession>(static_cast<StreamSession*>(stream)), timeout);
    };
    ops->release = [](ObjcId object) {
        if (object) CFRelease(object);
    };
    ops->sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    return ops;
}

}  // namespace vantrel::platform::macos
