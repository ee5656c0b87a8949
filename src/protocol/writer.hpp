// Writing the computer's text messages: the cursor message of the original
// form and the update message of the extended one.
#pragma once

#include <span>
#include <string>

#include "capture/frame.hpp"

namespace vantrel {

// {"x":X,"y":Y,"visible":V,"w":W,"h":H} for a frame.
std::string cursor_message(const Frame& frame);

// One picture an update message announces: where it goes and its format.
struct PictureOut {
    platform::PixelRect rect;
    Codec codec = Codec::jpeg;
};

// For a viewer that announced capabilities: the cursor message's members,
// then "copy" with [source x,source y,width,height,x,y] of each copy to make
// first (only when there are copies), then "rects" with [x,y,w,h] of each picture that follows it in this order
// (with the format's name as a fifth entry when with_codecs), and "shape"
// [hot x,hot y,width,height] when the pointer's shape comes first.
std::string update_message(const Frame& frame, std::span<const PictureOut> pictures,
                           const platform::PointerShape* shape, bool with_codecs = false,
                           std::span<const AreaCopy> copies = {});

// The name of a format on the wire.
const char* codec_name(Codec codec);

}  // namespace vantrel
