// What one viewer is sent for each frame, by what its greeting said it
// understands: whole pictures with the cursor message (every viewer until it
// says more), changed areas to compose ("regions"), the pointer's own shape
// ("cursor"), lossless rectangles ("lossless", with "regions"), copies of
// moved content ("moves", with "regions"). Counts the viewer in the display's demand while it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/frame.hpp"

namespace vantrel::protocol {

class ViewerFeed {
public:
    explicit ViewerFeed(std::shared_ptr<StreamDemand> demand);
    ~ViewerFeed();
    ViewerFeed(const ViewerFeed&) = delete;
    ViewerFeed& operator=(const ViewerFeed&) = delete;

    // The capabilities of the viewer's greeting; only the first greeting
    // counts, and names it does not know are ignored.
    void announce(const std::vector<std::string>& caps);
    // Frames were missed: what the viewer composed is no longer the picture.
    void lagged();
    // The viewer's screen is its tablet's own: it is told when other pages
    // show it too, and when they have gone.
    void tell_viewers() { tell_viewers_ = true; }

    // One text message, then the binary messages in order.
    struct Messages {
        std::string notice;  // a text message before the update, when not empty
        std::string text;
        std::vector<SharedBytes> binaries;
    };
    Messages next(const Frame& frame);

    bool regions() const { return regions_; }
    bool cursor() const { return cursor_; }
    bool lossless() const { return lossless_; }
    bool moves() const { return moves_; }

private:
    std::shared_ptr<StreamDemand> demand_;
    bool announced_ = false;
    bool regions_ = false;
    bool cursor_ = false;
    bool lossless_ = false;  // takes PNG rectangles, told each picture's format
    bool moves_ = false;     // copies moved content on its canvas
    bool has_picture_ = false;  // a whole picture went out since the start or the last loss
    bool tell_viewers_ = false;
    std::uint32_t told_viewers_ = 1;  // the pages showing the screen, as the viewer last heard
    std::optional<std::uint64_t> shape_serial_;  // of the shape the viewer holds
};

}  // namespace vantrel::protocol
