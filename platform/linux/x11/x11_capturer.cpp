// Capture of one RandR output for one thread, on a connection of its own so
// that a slow capture never holds up input or layout changes.
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

#include "randr_query.hpp"
#include "x11_screen.hpp"

namespace vantrel::platform::x11 {
namespace {

struct ImageDestroy {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroy>;

// Pixels as the contract wants them: 32 bits, bytes blue, green, red, unused.
bool is_bgrx(const XImage& image) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xFF0000 &&
           image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
}

// A shared-memory image the server writes into; reused while the size stays.
class ShmImage {
public:
    ShmImage(Display* display, int width, int height) : display_(display) {
        int screen = DefaultScreen(display);
        image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                 nullptr, &info_, unsigned(width), unsigned(height));
        if (!image_) return;
        info_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * height, IPC_CREAT | 0600);
        if (info_.shmid < 0) return;
        void* address = shmat(info_.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) return;
        info_.shmaddr = image_->data = static_cast<char*>(address);
        info_.readOnly = False;
        attached_ = XShmAttach(display, &info_);
    }
    ~ShmImage() {
        if (attached_) {
            XShmDetach(display_, &info_);
            XSync(display_, False);
        }
        if (image_) {
            image_->data = nullptr;
            XDestroyImage(image_);
        }
        if (info_.shmaddr) shmdt(info_.shmaddr);
        if (info_.shmid >= 0) shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;

    // After the attach was confirmed: the segment goes away with the last detach.
    void mark_removed() {
        if (info_.shmid >= 0) shmctl(info_.shmid, IPC_RMID, nullptr);
        info_.shmid = -1;
    }
    bool attached() const { return attached_; }
    XImage* image() const { return image_; }
    const XShmSegmentInfo& info() const { return info_; }

private:
    Display* display_;
    XShmSegmentInfo info_{0, -1, nullptr, False};
    XImage* image_ = nullptr;
    bool attached_ = false;
};

// Cursor images larger than this are cut to it: X cursors are rarely above
// 64 pixels, and a viewer is sent the image as it is.
constexpr std::uint32_t max_pointer_side = 256;

// An XFixes cursor image (premultiplied ARGB in the low 32 bits of each long)
// as straight RGBA, cut to max_pointer_side.
std::shared_ptr<const PointerShape> pointer_shape_of(const XFixesCursorImage& image) {
    auto shape = std::make_shared<PointerShape>();
    shape->width = std::min<std::uint32_t>(image.width, max_pointer_side);
    shape->height = std::min<std::uint32_t>(image.height, max_pointer_side);
    shape->hot_x = std::min<std::uint32_t>(image.xhot, shape->width ? shape->width - 1 : 0);
    shape->hot_y = std::min<std::uint32_t>(image.yhot, shape->height ? shape->height - 1 : 0);
    shape->serial = image.cursor_serial;
    shape->rgba.resize(std::size_t(shape->width) * shape->height * 4);
    for (std::uint32_t y = 0; y < shape->height; ++y)
        for (std::uint32_t x = 0; x < shape->width; ++x) {
            const auto argb = std::uint32_t(image.pixels[std::size_t(y) * image.width + x]);
            const std::uint32_t a = argb >> 24;
            auto* out = &shape->rgba[(std::size_t(y) * shape->width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = (argb >> (16 - 8 * c)) & 0xFF;
                out[c] = std::uint8_t(a ? std::min<std::uint32_t>(255, (v * 255 + a / 2) / a) : 0);
            }
            out[3] = std::uint8_t(a);
        }
    return shape;
}

class X11Capturer final : public DisplayCapturer {
public:
    X11Capturer(XConnection connection, RROutput output, CaptureMethod method)
        : connection_(std::move(connection)), output_(output) {
        Display* display = connection_.get();
        int event_base = 0, error_base = 0;
        if (XRRQueryExtension(display, &event_base, &error_base)) {
            randr_event_base_ = event_base;
            int major = 0, minor = 0;
            XRRQueryVersion(display, &major, &minor);
            XRRSelectInput(display, connection_.root(),
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        }
        use_shm_ = method == CaptureMethod::shared_memory && XShmQueryExtension(display);
        // Damage and cursor notices need XFixes for their regions and images.
        int fixes_error = 0, damage_error = 0;
        if (XFixesQueryExtension(display, &fixes_event_base_, &fixes_error)) {
            int major = 4, minor = 0;
            XFixesQueryVersion(display, &major, &minor);
            XFixesSelectCursorInput(display, connection_.root(), XFixesDisplayCursorNotifyMask);
            if (XDamageQueryExtension(display, &damage_event_base_, &damage_error)) {
                int dmajor = 1, dminor = 1;
                XDamageQueryVersion(display, &dmajor, &dminor);
                // One notice when damage appears; what accumulated is taken in damage().
                damage_ = XDamageCreate(display, connection_.root(), XDamageReportNonEmpty);
                damage_pending_ = true;
            }
            // A refused damage object only means comparing pictures instead.
            if (connection_.sync()) damage_ = 0;
        }
    }

    ~X11Capturer() override {
        if (damage_ && !connection_.broken()) XDamageDestroy(connection_.get(), damage_);
    }

    std::optional<ImageView> capture() override {
        auto rect = bounds();
        if (!rect) return std::nullopt;
        int x = int(rect->x), y = int(rect->y), width = int(rect->width), height = int(rect->height);
        XImage* image = nullptr;
        if (use_shm_) image = capture_shm(x, y, width, height);
        if (!image) {
            image = capture_plain(x, y, width, height);
            // Shared memory that fails where a plain read works is not going to
            // start working (a remote server, a refused segment): stop trying.
            if (image && use_shm_) {
                use_shm_ = false;
                shm_.reset();
            }
        }
        if (!image || !is_bgrx(*image) || image->width != width || image->height != height) return std::nullopt;
        auto stride = std::size_t(image->bytes_per_line);
        return ImageView{std::uint32_t(width), std::uint32_t(height), stride,
                         {reinterpret_cast<const std::uint8_t*>(image->data), stride * std::size_t(height)}};
    }

    std::optional<Point> pointer() override {
        auto rect = bounds();
        auto at = pointer_location();
        if (!rect || !at) return std::nullopt;
        return Point{at->x - rect->x, at->y - rect->y};
    }

    std::optional<std::vector<PixelRect>> damage() override {
        auto rect = bounds();  // also takes the pending notices
        if (!damage_ || !rect) return std::nullopt;
        std::vector<PixelRect> areas;
        if (!damage_pending_ && rect == damage_bounds_) return areas;
        damage_pending_ = false;
        Display* display = connection_.get();
        XserverRegion region = XFixesCreateRegion(display, nullptr, 0);
        XDamageSubtract(display, damage_, None, region);
        int count = 0;
        XRectangle* rects = XFixesFetchRegion(display, region, &count);
        XFixesDestroyRegion(display, region);
        if (connection_.take_error()) return std::nullopt;
        // A monitor that moved shows other pixels without anything being drawn.
        if (rect != damage_bounds_) {
            damage_bounds_ = rect;
            if (rects) XFree(rects);
            return std::vector<PixelRect>{{0, 0, std::uint32_t(rect->width), std::uint32_t(rect->height)}};
        }
        const long left = long(rect->x), top = long(rect->y);
        const long right = left + long(rect->width), bottom = top + long(rect->height);
        for (int i = 0; i < count; ++i) {
            const long x0 = std::max(left, long(rects[i].x)), y0 = std::max(top, long(rects[i].y));
            const long x1 = std::min(right, long(rects[i].x) + rects[i].width);
            const long y1 = std::min(bottom, long(rects[i].y) + rects[i].height);
            if (x1 > x0 && y1 > y0)
                areas.push_back({std::uint32_t(x0 - left), std::uint32_t(y0 - top), std::uint32_t(x1 - x0),
                                 std::uint32_t(y1 - y0)});
        }
        if (rects) XFree(rects);
        return areas;
    }

    std::shared_ptr<const PointerShape> pointer_shape() override {
        bounds();  // takes the pending notices
        if (fixes_event_base_ < 0 || connection_.broken()) return nullptr;
        if (shape_ && !shape_pending_) return shape_;
        shape_pending_ = false;
        XFixesCursorImage* image = XFixesGetCursorImage(connection_.get());
        if (connection_.take_error() || !image) {
            if (image) XFree(image);
            return shape_;
        }
        shape_ = pointer_shape_of(*image);
        XFree(image);
        return shape_;
    }

private:
    // The output's rectangle of the root window, or nothing once it shows nothing.
    std::optional<Rect> bounds() {
        if (connection_.broken()) return std::nullopt;
        Display* display = connection_.get();
        // The layout changes rarely; RandR tells this connection when it does.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type >= randr_event_base_ && event.type <= randr_event_base_ + RRNotify) bounds_.reset();
            if (damage_ && event.type == damage_event_base_ + XDamageNotify) damage_pending_ = true;
            if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesCursorNotify) shape_pending_ = true;
        }
        if (!bounds_) bounds_ = output_bounds(display, connection_.root(), output_);
        return bounds_;
    }

    std::optional<Point> pointer_location() {
        if (connection_.broken()) return std::nullopt;
        Window root = None, child = None;
        int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(connection_.get(), connection_.root(), &root, &child, &root_x, &root_y, &win_x, &win_y,
                           &mask))
            return std::nullopt;
        return Point{double(root_x), double(root_y)};
    }

    XImage* capture_shm(int x, int y, int width, int height) {
        Display* display = connection_.get();
        if (!shm_ || shm_->image()->width != width || shm_->image()->height != height) {
            shm_.reset();
            auto segment = std::make_unique<ShmImage>(display, width, height);
            bool ok = segment->attached() && !connection_.sync();
            if (!ok) {
                segment.reset();
                connection_.sync();  // the detach of a refused segment fails too; forget that
                return nullptr;
            }
            segment->mark_removed();
            shm_ = std::move(segment);
        }
        if (!XShmGetImage(display, connection_.root(), shm_->image(), x, y, AllPlanes) || connection_.take_error())
            return nullptr;
        return shm_->image();
    }

    XImage* capture_plain(int x, int y, int width, int height) {
        plain_.reset();  // the previous view ends here, as the contract allows
        plain_.reset(XGetImage(connection_.get(), connection_.root(), x, y, unsigned(width), unsigned(height),
                               AllPlanes, ZPixmap));
        if (connection_.take_error()) plain_.reset();
        return plain_.get();
    }

    XConnection connection_;
    RROutput output_;
    int randr_event_base_ = 1 << 30;
    bool use_shm_ = false;
    std::unique_ptr<ShmImage> shm_;
    ImagePtr plain_;
    std::optional<Rect> bounds_;
    int fixes_event_base_ = -1;
    int damage_event_base_ = -1;
    Damage damage_ = 0;
    bool damage_pending_ = false;
    std::optional<Rect> damage_bounds_;  // the monitor's place when damage was last taken
    bool shape_pending_ = true;
    std::shared_ptr<const PointerShape> shape_;
};

}  // namespace

std::unique_ptr<DisplayCapturer> open_x11_capturer(const std::string& display_name, std::uint32_t display_id,
                                                   CaptureMethod method) {
    auto connection = XConnection::open(display_name);
    if (!connection || is_xwayland(connection->get())) return nullptr;
    return std::make_unique<X11Capturer>(std::move(*connection), RROutput(display_id), method);
}

}  // namespace vantrel::platform::x11
