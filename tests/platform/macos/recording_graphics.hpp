// Recording fake of the CoreGraphics table: every call in order, with
// sources, events, images and pixel copies named kind#n.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/macos/core_graphics_ops.hpp"
#include "recording_objc.hpp"
#include "recording_objects.hpp"

namespace vantrel::platform::macos::testing {

// Images, providers and data copies all map back to one Image entry, so every getter answers from
// the display image they came from.
class RecordingGraphics {
public:
    // What the platform answers.
    bool capture_allowed = false;           // preflight
    bool capture_allowed_after_ask = false;  // request
    bool trusted = false;                   // Accessibility
    std::set<int> failing_sources;          // 1-based numbers of source creations that give nothing
    std::set<int> failing_events;           // 1-based numbers of event creations that give nothing
    // A display without bounds answers an empty rectangle.
    std::map<DisplayId, CgRect> bounds;
    // Answered by event_location for any event.
    CgPoint pointer_location;
    double double_click_seconds = 0.5;  // NSEvent.doubleClickInterval
    struct Image {
        std::size_t width = 0, height = 0, bytes_per_row = 0;
        std::vector<std::uint8_t> pixels;
        bool has_provider = true;
        bool copy_fails = false;
        std::ptrdiff_t reported_length = -2;  // -2: the pixels' real length
        std::size_t bits_per_pixel = 32;
        std::uint32_t bitmap_info = bitmap_byte_order_32_little | image_alpha_none_skip_first;  // B, G, R, X
    };
    // Made images keep a pointer to their entry, so editing an entry afterwards changes what those
    // images report.
    std::map<DisplayId, Image> images;  // a display without one gives no image

    // Creation, release and posting calls in order; the image getters and double_click_interval
    // leave no line.
    std::vector<std::string> log;
    std::vector<std::u16string> texts;  // every string attached to a keyboard event
    // Its faults collect use after release, releasing nil and extra releases.
    ObjectTable objects;

    // Owned objects not yet released, such as "image#1" or "event#3".
    std::vector<std::string> live() const { return objects.live(); }

    // The lambdas capture this, so the fake must outlive every table it returns.
    std::shared_ptr<CoreGraphicsOps> ops() {
        auto o = std::make_shared<CoreGraphicsOps>();
        o->preflight_screen_capture_access = [this] {
            log.push_back("preflight");
            return capture_allowed;
        };
        o->request_screen_capture_access = [this] {
            log.push_back("request");
            return capture_allowed_after_ask;
        };
        o->accessibility_trusted = [this](bool prompt) {
            log.push_back(prompt ? "trusted? prompt" : "trusted?");
            return trusted;
        };
        o->display_create_image = [this](DisplayId id) -> CfRef {
            auto it = images.find(id);
            CfRef image = it == images.end() ? nullptr : make("image", true);
            log.push_back("image " + std::to_string(id) + " -> " + ObjectTable::name(image));
            // Only a made image gets an entry; for a missing display nil is returned and nothing
            // is mapped.
            if (image) image_of_[image] = &it->second;
            return image;
        };
        // use() throws std::out_of_range for an object that was not made by this fake as an image,
        // provider or data copy.
        o->image_width = [this](CfRef image) { return use(image, "width")->width; };
        o->image_height = [this](CfRef image) { return use(image, "height")->height; };
        o->image_bytes_per_row = [this](CfRef image) { return use(image, "bytes per row")->bytes_per_row; };
        o->image_bits_per_pixel = [this](CfRef image) { return use(image, "bits per pixel")->bits_per_pixel; };
        o->image_bitmap_info = [this](CfRef image) { return use(image, "bitmap info")->bitmap_info; };
        o->image_data_provider = [this](CfRef image) -> CfRef {
            const Image* i = use(image, "provider");
            if (!i->has_provider) return nullptr;
            // Providers are not owned and their creation is not logged, so releasing one is
            // recorded as an extra release.
            CfRef provider = objects.make("provider-of-" + ObjectTable::name(image), false);
            image_of_[provider] = i;
            return provider;
        };
        o->data_provider_copy_data = [this](CfRef provider) -> CfRef {
            // No usability check: a provider is found only by its mapping.
            const Image* i = image_of_.at(provider);
            CfRef data = i->copy_fails ? nullptr : make("data", true);
            log.push_back("copy " + ObjectTable::name(provider) + " -> " + ObjectTable::name(data));
            if (data) image_of_[data] = i;
            return data;
        };
        // Points into the entry's pixel vector, valid while that entry is unchanged.
        o->data_bytes = [this](CfRef data) { return use(data, "bytes")->pixels.data(); };
        o->data_length = [this](CfRef data) {
            const Image* i = use(data, "length");
            // With 16 pixel bytes, -2 reports 16; setting 8 reports 8, so a caller sees a buffer
            // shorter than its rows.
            return i->reported_length == -2 ? std::ptrdiff_t(i->pixels.size()) : i->reported_length;
        };
        o->image_release = [this](CfRef image) {
            log.push_back("release " + ObjectTable::name(image));
            objects.release(image);
        };
        o->display_bounds = [this](DisplayId id) {
            log.push_back("bounds " + std::to_string(id));
            auto it = bounds.find(id);
            return it == bounds.end() ? CgRect{} : it->second;
        };
        o->event_source_create = [this](std::int32_t state) -> CfRef {
            // The call counter rises on every call but a name number only on success: with
            // failing_sources {2}, three calls give source#1, nil, source#2.
            CfRef source = failing_sources.contains(++sources_) ? nullptr : make("source", true);
            log.push_back("source " + std::to_string(state) + " -> " + ObjectTable::name(source));
            return source;
        };
        o->event_create = [this](CfRef source) {
            return event("event " + ObjectTable::name(source), source);
        };
        o->event_location = [this](CfRef event) {
            objects.check_usable(event, "location");
            log.push_back("location " + ObjectTable::name(event));
            return pointer_location;
        };
        o->mouse_event_create = [this](CfRef source, std::uint32_t type, CgPoint at, std::uint32_t button) {
            return event("mouse " + ObjectTable::name(source) + " type " + std::to_string(type) + " at " +
                             number(at.x) + "," + number(at.y) + " button " + std::to_string(button),
                         source);
        };
        o->scroll_event_create = [this](CfRef source, std::uint32_t units, std::uint32_t count, std::int32_t w1,
                                        std::int32_t w2, std::int32_t w3) {
            return event("scroll " + ObjectTable::name(source) + " units " + std::to_string(units) + " wheels " +
                             std::to_string(count) + ": " + std::to_string(w1) + " " + std::to_string(w2) + " " +
                             std::to_string(w3),
                         source);
        };
        o->keyboard_event_create = [this](CfRef source, std::uint16_t key, bool down) {
            return event("key " + ObjectTable::name(source) + " " + std::to_string(key) + (down ? " down" : " up"),
                         source);
        };
        // Null units are recorded as a fault before the text is stored.
        o->keyboard_set_unicode = [this](CfRef event, std::size_t length, const char16_t* units) {
            objects.check_usable(event, "unicode");
            if (!units) objects.faults.push_back("unicode without units");
            log.push_back("unicode " + ObjectTable::name(event) + " " + std::to_string(length) + " units");
            texts.emplace_back(units, length);
        };
        o->event_set_integer_field = [this](CfRef event, std::uint32_t field, std::int64_t value) {
            objects.check_usable(event, "field");
            log.push_back("field " + std::to_string(field) + " of " + ObjectTable::name(event) + " = " +
                          std::to_string(value));
        };
        o->double_click_interval = [this] { return double_click_seconds; };
        // Posting a released event is recorded as a fault; a nil event is not.
        o->event_post = [this](std::uint32_t tap, CfRef event) {
            objects.check_usable(event, "post");
            log.push_back("post " + std::to_string(tap) + " " + ObjectTable::name(event));
        };
        // Logs the same line as image_release, so the log does not show which call released an
        // object.
        o->release = [this](CfRef object) {
            log.push_back("release " + ObjectTable::name(object));
            objects.release(object);
        };
        return o;
    }

private:
    // Numbers count per kind: two images and one copy are image#1, image#2 and data#1.
    CfRef make(const std::string& kind, bool owned) {
        return objects.make(kind + "#" + std::to_string(++counts_[kind]), owned);
    }
    // Every mouse, scroll, key and plain event creation shares one counter, so failing_events {1}
    // fails the first event of any kind; a released source is recorded as a fault even when the
    // event is then made.
    CfRef event(const std::string& call, CfRef source) {
        objects.check_usable(source, call);
        CfRef e = failing_events.contains(++events_) ? nullptr : make("event", true);
        log.push_back(call + " -> " + ObjectTable::name(e));
        return e;
    }
    // Getters on a released object still answer, after recording the fault.
    const Image* use(CfRef object, const std::string& what) {
        objects.check_usable(object, what);
        return image_of_.at(object);
    }

    std::map<std::string, int> counts_;
    // Images, providers and data copies map to the entry they read from.
    std::map<CfRef, const Image*> image_of_;
    int sources_ = 0;
    int events_ = 0;
};

}  // namespace vantrel::platform::macos::testing
