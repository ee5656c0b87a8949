// What each kind of viewer is sent per frame, and how viewers count
// themselves into the display's demand.
#include "protocol/viewer_feed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::protocol {
namespace {

// A five-byte buffer whose third byte is the tag, so tags() can tell from the bytes sent which
// picture went out.
SharedBytes bytes(std::uint8_t tag) { return std::make_shared<const Bytes>(Bytes{0xFF, 0xD8, tag, 0xFF, 0xD9}); }

// A 256 by 128 frame with a visible cursor at 5, 6. When whole is set, the whole picture carries
// tag 1. When regions is set, two 64 by 64 areas at 0,0 and 64,64 carry tags 2 and 3.
Frame picture_frame(bool whole, bool regions, std::shared_ptr<const platform::PointerShape> shape = nullptr) {
    Frame f{whole ? bytes(1) : nullptr, 5, 6, 256, 128, true};
    if (regions)
        f.regions = std::make_shared<const std::vector<Region>>(
            std::vector<Region>{{{0, 0, 64, 64}, bytes(2)}, {{64, 64, 64, 64}, bytes(3)}});
    f.pointer_shape = std::move(shape);
    return f;
}

std::vector<std::uint8_t> tags(const ViewerFeed::Messages& m) {
    std::vector<std::uint8_t> out;
    // Any binary that is not five bytes long, such as a 1 by 1 shape's four RGBA bytes, reads as
    // tag 0.
    for (const auto& b : m.binaries) out.push_back(b->size() == 5 ? (*b)[2] : 0);
    return out;
}

TEST(ViewerFeed, WithoutCapabilitiesTheMessagesAreTheCursorMessageAndTheWholePicture) {
    auto demand = std::make_shared<StreamDemand>();
    // Unknown names and "REGIONS" in capitals count as no capability, so both greetings must give
    // the same plain viewer.
    for (const std::vector<std::string>& caps : {std::vector<std::string>{}, {"unknown", "REGIONS"}}) {
        ViewerFeed feed(demand);
        feed.announce(caps);
        auto m = feed.next(picture_frame(true, true));
        // A plain viewer's text has no "rects" member, and only the whole picture is sent even
        // though the frame also has areas.
        EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128})");
        EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{1}));
        m = feed.next(picture_frame(false, false));
        EXPECT_TRUE(m.binaries.empty());
        // The announced feed counts itself as a whole-picture viewer. Leaving each loop iteration
        // destroys it, which brings the count back to 0; that is checked after the loop.
        EXPECT_EQ(demand->whole_picture_viewers.load(), 1u);
    }
    EXPECT_EQ(demand->whole_picture_viewers.load(), 0u);
}

// A tablet's own screen: its page hears, before an update, when other pages
// show the screen too and when they have gone; a shared screen's pages do not.
TEST(ViewerFeed, APageOfATabletsOwnScreenIsToldHowManyPagesShowIt) {
    auto demand = std::make_shared<StreamDemand>();
    ViewerFeed first(demand);
    first.announce({"regions"});
    // tell_viewers makes this feed report page counts. The feeds on shared below never call it and
    // hear nothing.
    first.tell_viewers();
    EXPECT_EQ(first.next(picture_frame(true, true)).notice, "") << "alone: nothing to say";
    {
        ViewerFeed second(demand);
        second.announce({"regions", "cursor"});
        second.tell_viewers();
        // A count goes out once, on the next frame after it changes: 2 when second joins, and 1
        // after second is destroyed at the end of the block.
        EXPECT_EQ(first.next(picture_frame(true, true)).notice, R"({"viewers":2})");
        EXPECT_EQ(first.next(picture_frame(false, true)).notice, "") << "said once";
        EXPECT_EQ(second.next(picture_frame(true, true)).notice, R"({"viewers":2})");
    }
    EXPECT_EQ(first.next(picture_frame(false, true)).notice, R"({"viewers":1})");

    // Pages of a shared screen are many by design: nobody is told.
    auto shared = std::make_shared<StreamDemand>();
    ViewerFeed one(shared);
    ViewerFeed other(shared);
    EXPECT_EQ(one.next(picture_frame(true, true)).notice, "");
}

TEST(ViewerFeed, ARegionViewerComposesOnlyOnAWholePicture) {
    auto demand = std::make_shared<StreamDemand>();
    ViewerFeed feed(demand);
    feed.announce({"regions"});
    // The capabilities stay as the first announce set them, so regions stays on and the counts do
    // not change.
    feed.announce({});  // a later greeting changes nothing
    EXPECT_TRUE(feed.regions());
    EXPECT_EQ(demand->region_viewers.load(), 1u);
    EXPECT_EQ(demand->whole_picture_viewers.load(), 0u);

    // Areas before any whole picture would be a patchwork: asked for one instead.
    auto m = feed.next(picture_frame(false, true));
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[]})");
    EXPECT_TRUE(m.binaries.empty());
    // exchange(false) reads the request and clears it, so the check after lagged() sees only a new
    // request.
    EXPECT_TRUE(demand->whole_picture_wanted.exchange(false));

    m = feed.next(picture_frame(true, true));
    // The first whole picture is sent as one area covering the frame, 0,0,256,128, even though the
    // frame also has areas. After that the areas go on their own.
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,256,128]]})");
    EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{1}));

    m = feed.next(picture_frame(true, true));
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,64,64],[64,64,64,64]]})");
    EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{2, 3}));

    // lagged() raises the whole-picture request at once.
    feed.lagged();
    EXPECT_TRUE(demand->whole_picture_wanted.exchange(false));
    m = feed.next(picture_frame(false, true));
    EXPECT_TRUE(m.binaries.empty()) << "after a loss, areas wait for a whole picture";
    m = feed.next(picture_frame(true, false));
    EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{1}));
}

TEST(ViewerFeed, ACursorViewerGetsEachShapeOnceBeforeThePictures) {
    auto demand = std::make_shared<StreamDemand>();
    auto shape = std::make_shared<platform::PointerShape>();
    shape->width = 1;
    shape->height = 1;
    shape->serial = 4;
    shape->rgba = {0, 0, 0, 255};
    ViewerFeed feed(demand);
    feed.announce({"cursor"});
    EXPECT_EQ(demand->whole_picture_viewers.load(), 1u) << "without regions it takes whole pictures";

    auto m = feed.next(picture_frame(true, false, shape));
    // The shape is listed as hot point 0,0 and size 1 by 1. Its RGBA bytes come as the first
    // binary, before the whole picture.
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,256,128]],"shape":[0,0,1,1]})");
    ASSERT_EQ(m.binaries.size(), 2u);
    EXPECT_EQ(*m.binaries[0], shape->rgba);
    // An unchanged serial is not sent again, so there is no shape member and no binary.
    m = feed.next(picture_frame(false, false, shape));
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[]})");
    EXPECT_TRUE(m.binaries.empty());

    auto other = std::make_shared<platform::PointerShape>(*shape);
    other->serial = 5;
    // A new serial sends the shape again. With no whole picture in the frame, it is the only
    // binary.
    m = feed.next(picture_frame(false, false, other));
    EXPECT_EQ(m.binaries.size(), 1u);
}

TEST(ViewerFeed, ALosslessViewerIsToldEachPicturesFormat) {
    auto demand = std::make_shared<StreamDemand>();
    Frame png_areas = picture_frame(false, false);
    png_areas.regions = std::make_shared<const std::vector<Region>>(
        std::vector<Region>{{{0, 0, 64, 64}, bytes(2), Codec::png}, {{64, 0, 64, 64}, bytes(3), Codec::jpeg}});

    ViewerFeed lossless(demand);
    // Announcing regions and lossless counts the feed both as a region viewer and as a lossless
    // viewer.
    lossless.announce({"regions", "lossless"});
    EXPECT_EQ(demand->region_viewers.load(), 1u);
    EXPECT_EQ(demand->lossless_viewers.load(), 1u);
    auto m = lossless.next(picture_frame(true, false));
    // A lossless viewer is given every picture's format, the whole picture's included.
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,256,128,"jpeg"]]})");
    m = lossless.next(png_areas);
    EXPECT_EQ(m.text,
              R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,64,64,"png"],[64,0,64,64,"jpeg"]]})");
    EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{2, 3}));

    {
        // A viewer without the capability never gets a PNG: it waits for a whole picture.
        ViewerFeed plain(demand);
        plain.announce({"regions"});
        EXPECT_EQ(demand->region_viewers.load(), 2u);
        EXPECT_EQ(demand->lossless_viewers.load(), 1u);
        m = plain.next(picture_frame(true, false));
        EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,256,128]]})");
        // A plain region viewer cannot take the PNG area, so it sends nothing from that frame and
        // asks for a whole picture.
        m = plain.next(png_areas);
        EXPECT_TRUE(m.binaries.empty());
        EXPECT_TRUE(demand->whole_picture_wanted.exchange(false));
        m = plain.next(picture_frame(false, true));
        EXPECT_TRUE(m.binaries.empty()) << "areas wait for the whole picture";
        m = plain.next(picture_frame(true, false));
        EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{1}));
    }
    // Destroying plain takes back only its region count.
    EXPECT_EQ(demand->region_viewers.load(), 1u);
    EXPECT_EQ(demand->lossless_viewers.load(), 1u);

    ViewerFeed without_regions(demand);
    without_regions.announce({"lossless"});
    // The lossless count stays at 1, held by the first feed alone.
    EXPECT_FALSE(without_regions.lossless()) << "lossless pictures are areas: it needs regions";
    EXPECT_EQ(demand->lossless_viewers.load(), 1u);
}

TEST(ViewerFeed, AMovesViewerIsToldTheCopiesBeforeTheAreas) {
    auto demand = std::make_shared<StreamDemand>();
    Frame scrolled = picture_frame(false, true);
    scrolled.moves = std::make_shared<const std::vector<AreaCopy>>(std::vector<AreaCopy>{{{0, 16, 256, 112}, 0, 0}});

    ViewerFeed moving(demand);
    moving.announce({"regions", "moves"});
    EXPECT_EQ(demand->move_viewers.load(), 1u);
    moving.next(picture_frame(true, false));
    auto m = moving.next(scrolled);
    // The copy comes before the rects, and the areas are sent as they are.
    EXPECT_EQ(m.text,
              R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"copy":[[0,16,256,112,0,0]],"rects":[[0,0,64,64],[64,64,64,64]]})");
    EXPECT_EQ(tags(m), (std::vector<std::uint8_t>{2, 3}));

    {
        // Areas that build on a copy would be wrong without it.
        ViewerFeed plain(demand);
        plain.announce({"regions"});
        plain.next(picture_frame(true, false));
        m = plain.next(scrolled);
        // A region viewer without moves gets neither the copy nor the areas that build on it, and
        // it asks for a whole picture instead.
        EXPECT_TRUE(m.binaries.empty());
        EXPECT_EQ(m.text.find("copy"), std::string::npos);
        EXPECT_TRUE(demand->whole_picture_wanted.exchange(false));
    }
    // A whole picture replaces everything: no copy goes with it.
    ViewerFeed joining(demand);
    joining.announce({"regions", "moves"});
    Frame whole_and_moves = picture_frame(true, true);
    whole_and_moves.moves = scrolled.moves;
    m = joining.next(whole_and_moves);
    // A viewer's first frame is the whole picture with no copy, because the whole picture replaces
    // everything a copy could move.
    EXPECT_EQ(m.text, R"({"x":5,"y":6,"visible":true,"w":256,"h":128,"rects":[[0,0,256,128]]})");
    // moving and joining both count here, while plain announced no moves.
    EXPECT_EQ(demand->move_viewers.load(), 2u);
}

}  // namespace
}  // namespace vantrel::protocol
