// Recording fake of the ScreenCaptureKit table: every call in order, with
// displays and streams named kind#n. It keeps the handlers of the stream it
// starts, so that a test delivers frames and stops as the system would.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos/screen_capture_ops.hpp"
#include "recording_objc.hpp"
#include "recording_objects.hpp"

namespace vantrel::platform::macos::testing {

inline std::string milliseconds(std::chrono::milliseconds d) { return std::to_string(d.count()) + "ms"; }

class RecordingScreenCapture {
public:
    // What the system answers: the display ids of each listing in turn (the
    // last one again once they run out), or why there is none.
    std::deque<std::vector<DisplayId>> listings{{5}};
    std::optional<std::string> listing_error;
    std::optional<std::string> start_error;
    // A frame the stream hands over while it is being stopped, as one already
    // on its way would be.
    std::optional<StreamFrame> frame_while_stopping;

    std::vector<std::string> log;
    ObjectTable objects;
    std::optional<StreamRequest> request;  // of the last start
    StreamFrameHandler on_frame;
    StreamStopHandler on_stop;

    std::vector<std::string> live() const { return objects.live(); }

    void deliver(const StreamFrame& frame) const { on_frame(frame); }

    std::shared_ptr<ScreenCaptureOps> ops() {
        auto o = std::make_shared<ScreenCaptureOps>();
        o->shareable_displays = [this](std::chrono::milliseconds timeout)
            -> std::expected<std::vector<ShareableDisplay>, std::string> {
            std::string line = "displays " + milliseconds(timeout) + " ->";
            if (listing_error) {
                log.push_back(line + " error");
                return std::unexpected(*listing_error);
            }
            const std::vector<DisplayId> ids = listings.empty() ? std::vector<DisplayId>{} : listings.front();
            if (listings.size() > 1) listings.pop_front();
            std::vector<ShareableDisplay> displays;
            for (DisplayId id : ids) {
                displays.push_back({id, make("display", true)});
                line += " " + std::to_string(id) + "=" + ObjectTable::name(displays.back().display);
            }
            log.push_back(line);
            return displays;
        };
        o->start_stream = [this](const StreamRequest& r, StreamFrameHandler frames, StreamStopHandler stop,
                                 std::chrono::milliseconds timeout) -> std::expected<ObjcId, std::string> {
            objects.check_usable(r.display, "start");
            std::string line = "start " + ObjectTable::name(r.display) + " " + std::to_string(r.width) + "x" +
                               std::to_string(r.height) + " " + milliseconds(timeout) + " ->";
            request = r;
            if (start_error) {
                log.push_back(line + " error");
                return std::unexpected(*start_error);
            }
            ObjcId stream = make("stream", true);
            log.push_back(line + " " + ObjectTable::name(stream));
            on_frame = std::move(frames);
            on_stop = std::move(stop);
            return stream;
        };
        o->stop_stream = [this](ObjcId stream, std::chrono::milliseconds timeout) {
            log.push_back("stop " + ObjectTable::name(stream) + " " + milliseconds(timeout));
            if (frame_while_stopping) on_frame(*frame_while_stopping);
            objects.release(stream);
        };
        o->release = [this](ObjcId object) {
            log.push_back("release " + ObjectTable::name(object));
            objects.release(object);
        };
        o->sleep = [this](std::chrono::milliseconds d) { log.push_back("sleep " + milliseconds(d)); };
        return o;
    }

private:
    ObjcId make(const std::string& kind, bool owned) {
        return objects.make(kind + "#" + std::to_string(++counts_[kind]), owned);
    }

    std::map<std::string, int> counts_;
};

}  // namespace vantrel::platform::macos::testing
