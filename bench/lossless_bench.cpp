// Which lossless format suits text and interface rectangles: sizes and
// encode times of PNG (the capture loop's own palette writer) and WebP
// lossless at its fastest settings, beside JPEG at the medium quality, on
// the rectangles the capture loop sends for text-like scenes and on a photo.
// Usage: lossless_bench. Prints one table; CPU time on this thread.
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "capture/jpeg_encoder.hpp"
#include "capture/png_encoder.hpp"
#include "capture/tiles.hpp"
#include "desktop_picture.hpp"
#include "text_picture.hpp"

namespace {

using vantrel::bench::Picture;
using vantrel::platform::ImageView;
using vantrel::platform::PixelRect;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Bytes of the file and CPU milliseconds per encode, the median of runs.
struct Cost {
    double bytes = 0, ms = 0;
};

Cost measure(const std::function<std::size_t()>& encode_once) {
    std::vector<double> times;
    std::size_t size = 0;
    for (int i = 0; i < 9; ++i) {
        const double t0 = thread_cpu_seconds();
        size = encode_once();
        times.push_back((thread_cpu_seconds() - t0) * 1e3);
    }
    std::sort(times.begin(), times.end());
    return {double(size), times[times.size() / 2]};
}

// WebP lossless of a BGRX crop: the alpha byte is set opaque first, as the
// encoder would otherwise keep whatever the fourth byte holds.
std::size_t webp_lossless(const ImageView& v, int method, float quality) {
    std::vector<std::uint8_t> bgra(std::size_t(v.width) * v.height * 4);
    for (std::uint32_t y = 0; y < v.height; ++y)
        for (std::uint32_t x = 0; x < v.width; ++x) {
            const auto* p = v.bytes.data() + std::size_t(y) * v.bytes_per_row + std::size_t(x) * 4;
            auto* q = bgra.data() + (std::size_t(y) * v.width + x) * 4;
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 0xFF;
        }
    WebPConfig config;
    if (!WebPConfigInit(&config)) return 0;
    config.lossless = 1;
    config.method = method;
    config.quality = quality;
    config.exact = 1;
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return 0;
    pic.use_argb = 1;
    pic.width = int(v.width);
    pic.height = int(v.height);
    if (!WebPPictureImportBGRA(&pic, bgra.data(), int(v.width) * 4)) return 0;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &pic);
    const std::size_t size = ok ? writer.size : 0;
    WebPPictureFree(&pic);
    WebPMemoryWriterClear(&writer);
    return size;
}

struct Case {
    std::string name;
    const Picture* picture;
    PixelRect rect;
};

}  // namespace

int main() {
    const Picture desktop = vantrel::bench::desktop_picture(1280, 800);
    const Picture terminal = vantrel::bench::terminal_picture(1280, 800);
    const std::vector<Case> cases = {
        {"terminal, one line band", &terminal, {0, 704, 1280, 64}},
        {"terminal, whole screen", &terminal, {0, 0, 1280, 800}},
        {"editor text page", &desktop, {64, 128, 640, 512}},
        {"desktop, whole screen", &desktop, {0, 0, 1280, 800}},
        {"photo-like area", &desktop, {768, 192, 384, 320}},
    };
    vantrel::capture::JpegEncoder jpeg;
    vantrel::capture::PngEncoder png;
    std::printf("Lossless formats for text rectangles (1280x800 pictures): kB per rectangle and CPU ms per encode\n");
    std::printf("%-26s %10s | %8s %7s | %8s %7s | %8s %7s | %8s %7s | %7s\n", "rectangle", "size", "jpeg q52", "ms",
                "png", "ms", "webp m0", "ms", "webp m1", "ms", "colours");
    for (const auto& c : cases) {
        const ImageView v = vantrel::capture::crop(c.picture->view(), c.rect);
        const Cost j = measure([&] { auto e = jpeg.encode(v, 52); return e ? e->payload->size() : 0; });
        const Cost p = measure([&] { auto e = png.encode(v, 0); return e ? e->payload->size() : 0; });
        const Cost w0 = measure([&] { return webp_lossless(v, 0, 0); });
        const Cost w1 = measure([&] { return webp_lossless(v, 1, 25); });
        const auto palette = vantrel::capture::picture_palette(v, 256);
        const std::string size = std::to_string(c.rect.width) + "x" + std::to_string(c.rect.height);
        std::printf("%-26s %10s | %8.1f %7.2f | %8.1f %7.2f | %8.1f %7.2f | %8.1f %7.2f | %7s\n", c.name.c_str(),
                    size.c_str(), j.bytes / 1024, j.ms, p.bytes / 1024, p.ms, w0.bytes / 1024, w0.ms, w1.bytes / 1024,
                    w1.ms, palette ? std::to_string(palette->size()).c_str() : ">256");
    }
    std::printf("WebP times include the copy to opaque BGRA that its encoder needs.\n");
}
