#include "protocol/viewer_feed.hpp"

#include <algorithm>

#include "protocol/writer.hpp"

namespace vantrel::protocol {

ViewerFeed::ViewerFeed(std::shared_ptr<StreamDemand> demand) : demand_(std::move(demand)) {
    if (demand_) ++demand_->whole_picture_viewers;
}

ViewerFeed::~ViewerFeed() {
    if (!demand_) return;
    if (lossless_) --demand_->lossless_viewers;
    if (moves_) --demand_->move_viewers;
    if (regions_)
        --demand_->region_viewers;
    else
        --demand_->whole_picture_viewers;
}

void ViewerFeed::announce(const std::vector<std::string>& caps) {
    if (announced_) return;
    announced_ = true;
    const auto has = [&](std::string_view name) { return std::ranges::find(caps, name) != caps.end(); };
    cursor_ = has("cursor");
    // Without the display's demand nothing would encode areas for this viewer.
    if (has("regions") && demand_) {
        regions_ = true;
        ++demand_->region_viewers;
        --demand_->whole_picture_viewers;
        // Counted after the areas (and let go before them), so that the loop
        // never sees as many lossless viewers as area viewers while one of
        // the latter cannot take PNG.
        if (has("lossless")) {
            lossless_ = true;
            ++demand_->lossless_viewers;
        }
        if (has("moves")) {
            moves_ = true;
            ++demand_->move_viewers;
        }
    }
}

void ViewerFeed::lagged() {
    has_picture_ = false;
    if (regions_ && demand_) demand_->whole_picture_wanted = true;
}

ViewerFeed::Messages ViewerFeed::next(const Frame& frame) {
    Messages out;
    if (tell_viewers_ && demand_) {
        const std::uint32_t pages = demand_->whole_picture_viewers.load() + demand_->region_viewers.load();
        if (pages != told_viewers_) {
            told_viewers_ = pages;
            out.notice = "{\"viewers\":" + std::to_string(pages) + "}";
        }
    }
    if (!announced_ || (!regions_ && !cursor_)) {
        out.text = cursor_message(frame);
        if (frame.jpeg) out.binaries.push_back(frame.jpeg);
        return out;
    }

    std::vector<PictureOut> pictures;
    std::span<const AreaCopy> copies;
    const platform::PointerShape* shape = nullptr;
    if (cursor_ && frame.pointer_shape && shape_serial_ != frame.pointer_shape->serial) {
        shape = frame.pointer_shape.get();
        shape_serial_ = shape->serial;
        // The bytes live as long as the shape itself; nothing is copied.
        out.binaries.push_back(SharedBytes(frame.pointer_shape, &frame.pointer_shape->rgba));
    }
    // Areas encoded while this viewer's greeting was on its way may be in a
    // format it does not take, or build on a copy it does not make: it waits
    // for a whole picture instead.
    const auto takes = [&](const Region& r) { return lossless_ || r.codec == Codec::jpeg; };
    const bool regions_usable =
        frame.regions && std::ranges::all_of(*frame.regions, takes) && (moves_ || !frame.moves || frame.moves->empty());
    if (regions_ && frame.regions && has_picture_ && !regions_usable) {
        has_picture_ = false;
        if (demand_) demand_->whole_picture_wanted = true;
    }
    if (regions_ && regions_usable && has_picture_) {
        if (frame.moves) copies = *frame.moves;
        for (const auto& region : *frame.regions) {
            pictures.push_back({region.rect, region.codec});
            out.binaries.push_back(region.payload);
        }
    } else if (frame.jpeg) {
        pictures.push_back({{0, 0, frame.w, frame.h}, Codec::jpeg});
        out.binaries.push_back(frame.jpeg);
        has_picture_ = true;
    } else if (frame.regions) {
        // Areas without a picture beneath them would show a patchwork.
        if (demand_) demand_->whole_picture_wanted = true;
    }
    out.text = update_message(frame, pictures, shape, lossless_, copies);
    return out;
}

}  // namespace vantrel::protocol
