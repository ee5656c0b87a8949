/*
 * Checks qr_svg by reading its SVG back in three ways. parse rebuilds the module grid from the
 * single dark path while asserting the drawing rules. drawn_level recovers the error-correction
 * level from the format bits. decode renders the image with rsvg-convert and reads it with
 * zbarimg, both run through run inside a TempDir. The tests also compare the grid with
 * libqrencode's own symbol at level M, check module size and image side, and expect an empty
 * result past version 40.
 */
#include <gtest/gtest.h>
#include <qrencode.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "main/address.hpp"

using namespace vantrel;

namespace {

// The symbol as drawn: its side in modules, the module size and the dark modules.
struct Drawn {
    // Pixel width of the square image, read from the svg width attribute.
    int side_px = 0;
    // Edge length of one square, taken from the first path command; it stays zero while no dark
    // module has been read.
    int module_px = 0;
    // Holds side_px / module_px rows and is left empty when parsing finds no modules.
    std::vector<std::vector<bool>> dark;  // [row][column]
};

// A numeric attribute of the first element of that name.
int attribute(const std::string& svg, const std::string& element, const std::string& name) {
    const auto open = svg.find("<" + element + " ");
    const auto close = svg.find('>', open);
    const auto at = svg.find(" " + name + "=\"", open);
    // An attribute found after the element's closing '>' belongs to a later element, so it counts
    // as missing.
    if (open == std::string::npos || at == std::string::npos || at > close) {
        ADD_FAILURE() << element << " " << name;
        return -1;
    }
    // Skips the space, the name, '=' and the quote: for width that is 1 + 5 + 2 = 8 characters.
    // atoi then stops at the closing quote.
    return std::atoi(svg.c_str() + at + name.size() + 3);
}

// Reads the SVG back into modules, checking the drawing rules on the way.
Drawn parse(const std::string& svg) {
    Drawn d;
    // The text must start with exactly this XML declaration; decode later cuts it off before
    // nesting the svg.
    EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>")) << svg.substr(0, 80);
    d.side_px = attribute(svg, "svg", "width");
    EXPECT_EQ(attribute(svg, "svg", "height"), d.side_px);
    const std::string side = std::to_string(d.side_px);
    EXPECT_NE(svg.find("viewBox=\"0 0 " + side + " " + side + "\""), std::string::npos);
    EXPECT_NE(svg.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_NE(svg.find("version=\"1.1\""), std::string::npos);
    EXPECT_NE(svg.find("shape-rendering=\"crispEdges\""), std::string::npos);
    // A full-size white rect gives the light background, so only dark modules need to appear in
    // the path.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>"),
              std::string::npos);

    const std::string path_open = "<path fill=\"#000\" d=\"";
    const auto path_at = svg.find(path_open);
    if (path_at == std::string::npos) {
        ADD_FAILURE() << "no dark path";
        return d;
    }
    // Document order is paint order, so a background drawn after the path would cover the dark
    // modules.
    EXPECT_LT(svg.find("<rect"), path_at) << "the light background comes first";
    const auto data_at = path_at + path_open.size();
    const std::string data = svg.substr(data_at, svg.find('"', data_at) - data_at);
    // The path data must end the element directly, with nothing between its closing quote and
    // "/>".
    EXPECT_EQ(svg.compare(data_at + data.size(), 3, "\"/>"), 0);
    // Each dark module is "Mx,yhSvSh-Sz".
    std::vector<std::pair<int, int>> corners;
    std::size_t consumed = 0;
    while (consumed < data.size()) {
        int x = 0, y = 0, h = 0, v = 0, back = 0, length = 0;
        // A 64-character window gives each sscanf call a bounded copy; a single square command is
        // much shorter than that.
        const std::string rest = data.substr(consumed, 64);
        // %n does not count toward the return value, so 5 means all numbers matched. A length
        // still at 0 means the closing z did not match, since %n is stored only after the literal
        // before it matches.
        if (std::sscanf(rest.c_str(), "M%d,%dh%dv%dh-%dz%n", &x, &y, &h, &v, &back, &length) != 5 || length == 0) {
            ADD_FAILURE() << "stray path text at " << consumed << ": " << rest.substr(0, 20);
            break;
        }
        consumed += std::size_t(length);
        // Each square moves right h, down v and back left; equal values make it a square of side
        // h.
        EXPECT_EQ(v, h);
        EXPECT_EQ(back, h);
        if (d.module_px == 0) d.module_px = h;
        EXPECT_EQ(h, d.module_px) << "modules of one size";
        // Storing (row, column) lets plain pair ordering check the row-major order below.
        corners.emplace_back(y, x);  // row, column order
    }
    EXPECT_EQ(consumed, data.size()) << "stray path text";
    // No squares were read, so dark stays empty; callers test for that before reading the level.
    if (d.module_px == 0) return d;
    EXPECT_EQ(d.side_px % d.module_px, 0);
    // For example, side 105 with 5-pixel modules gives n = 21, the width of version 1.
    const int n = d.side_px / d.module_px;
    d.dark.assign(n, std::vector<bool>(n, false));
    EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end())) << "row by row, left to right";
    for (auto [y, x] : corners) {
        EXPECT_EQ(x % d.module_px, 0);
        EXPECT_EQ(y % d.module_px, 0);
        // Integer division maps a corner to its cell; a corner at or beyond side_px would index
        // past the grid.
        if (x / d.module_px < n && y / d.module_px < n) {
            d.dark[y / d.module_px][x / d.module_px] = true;
        } else {
            ADD_FAILURE() << "module outside the image at " << x << "," << y;
        }
    }
    return d;
}

// The error-correction level in the drawn format bits (copy next to the top-left finder).
QRecLevel drawn_level(const Drawn& d) {
    // at takes the column first, while dark is indexed by row first.
    auto at = [&](int x, int y) { return d.dark[y][x] ? 1 : 0; };
    int bits = 0;
    // Bits 0 to 5 come from column 8, rows 0 to 5. Row 6 holds the timing pattern and is skipped,
    // so bit 6 is read from row 7.
    for (int i = 0; i <= 5; ++i) bits |= at(8, i) << i;
    bits |= at(8, 7) << 6;
    bits |= at(8, 8) << 7;
    bits |= at(7, 8) << 8;
    // Bits 9 to 14 run along row 8 from column 5 down to column 0, skipping timing column 6: i = 9
    // reads x = 5 and i = 14 reads x = 0.
    for (int i = 9; i < 15; ++i) bits |= at(14 - i, 8) << i;
    // XOR with the QR standard's format mask 0x5412 unmasks the bits. Bits 13 and 14 then hold the
    // level, coded 01 for L, 00 for M, 11 for Q and 10 for H.
    switch (((bits ^ 0x5412) >> 13) & 3) {
        case 1: return QR_ECLEVEL_L;
        case 0: return QR_ECLEVEL_M;
        case 3: return QR_ECLEVEL_Q;
        default: return QR_ECLEVEL_H;
    }
}

// Owns a fresh directory under the system temp path and removes it, with its contents, on
// destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-qr-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in pattern in place and returns null on failure, which
        // leaves path_ empty so ok() reports the failure.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~TempDir() {
        // Skipped when creation failed, so remove_all is never handed an empty path.
        if (!path_.empty()) std::filesystem::remove_all(path_);
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

// Runs a shell command and returns its standard output. The exit status must be zero, but the
// output read so far is returned either way.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        // The loop reads until fread returns 0, appending only the bytes actually read.
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        // pclose waits for the command and returns its status, which is how a failed conversion or
        // decode is noticed.
        const int status = pclose(p);
        EXPECT_EQ(status, 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    return out;
}

// Renders the document as drawn, placed on a white margin (the panel adds one
// too; decoders need the quiet zone), and reads it back with a real decoder.
std::string decode(const std::string& svg) {
    TempDir dir;
    if (!dir.ok()) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    const auto side = attribute(svg, "svg", "width");
    // For a 105-pixel symbol the margin is 105 / 4 + 8 = 34, giving a 173-pixel canvas.
    const int margin = side / 4 + 8;
    // Starting at the inner svg tag drops the XML declaration, which may not appear inside another
    // document.
    const auto body = svg.substr(svg.find("<svg"));
    const std::string wrapped = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(side + 2 * margin) +
                                "\" height=\"" + std::to_string(side + 2 * margin) +
                                "\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><g transform=\"translate(" +
                                std::to_string(margin) + "," + std::to_string(margin) + ")\">" + body + "</g></svg>";
    std::ofstream(dir.file("qr.svg")) << wrapped;
    // -z 4 renders at four times the size, and the white background fills any transparent area.
    run("rsvg-convert -z 4 --background-color=white -o " + dir.file("qr.png") + " " + dir.file("qr.svg"));
    // --raw prints only the decoded text and -q suppresses the summary; the trailing newline is
    // trimmed below.
    auto text = run("zbarimg --raw -q " + dir.file("qr.png"));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

TEST(QrSvg, DecodesToTheUrl) {
    // The last URL carries a 303-character token and so needs a much larger version than the
    // others.
    const std::vector<std::string> urls = {
        "http://192.168.1.20:47788/?t=ABCDEFGHJKLMNPQRSTUVWXYZ",
        "http://172.20.10.2:47788/?t=abcdefghijkmnpqrstuvwxyz&res=std",
        "http://localhost:47788/?t=23456789ABCDEFGHJKLMNPQR",
        "http://192.168.100.200:47788/?t=Zz9" + std::string(300, 'q') + "&res=std",
    };
    for (const auto& url : urls) {
        const auto svg = qr_svg(url);
        // An empty result means the text did not fit; ASSERT ends the test before decode is given
        // nothing.
        ASSERT_FALSE(svg.empty()) << url;
        EXPECT_EQ(decode(svg), url);
        const auto drawn = parse(svg);
        // parse leaves dark empty when it fails, and drawn_level would then index out of range.
        if (!drawn.dark.empty()) {
            EXPECT_EQ(drawn_level(drawn), QR_ECLEVEL_M) << url;
        }
    }
}

// Short texts would fit a higher level in the same version; the level stays M.
TEST(QrSvg, KeepsLevelMEvenWhenAHigherLevelWouldFit) {
    const auto drawn = parse(qr_svg("http://a"));
    ASSERT_EQ(drawn.dark.size(), 21u);
    EXPECT_EQ(drawn_level(drawn), QR_ECLEVEL_M);
}

TEST(QrSvg, ModuleSizeAndImageSideFollowTheVersion) {
    struct Case {
        int version;
        std::size_t length;  // the most bytes the version holds at level M
        int module_px;
        int side_px;
    };
    // Each side is module_px × (17 + 4 × version). For example, version 2 has 25 modules of 4
    // pixels (100 in all), and version 4 has 33 modules of 3 pixels (99).
    const Case cases[] = {{1, 14, 5, 105}, {2, 26, 4, 100}, {3, 42, 4, 116},
                          {4, 62, 3, 99},  {5, 84, 3, 111}, {6, 106, 3, 123}};
    for (const auto& c : cases) {
        // The full capacity and then one byte more; the extra byte must push the text into the
        // next version.
        for (std::size_t length : {c.length, c.length + 1}) {
            std::string text = "http://" + std::string(length - 7, 'v');
            const int version = length == c.length ? c.version : c.version + 1;
            const auto svg = qr_svg(text);
            const auto drawn = parse(svg);
            const int n = 17 + 4 * version;
            ASSERT_EQ(drawn.dark.size(), std::size_t(n)) << "version " << version;
            // The drawn modules are exactly the encoder's symbol at level M.
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
            // Version 0 lets libqrencode pick the smallest version that fits; the unique_ptr frees
            // the code with QRcode_free.
            const std::unique_ptr<QRcode, decltype(&QRcode_free)> expected(
                QRcode_encodeData(int(text.size()), bytes, 0, QR_ECLEVEL_M), &QRcode_free);
            ASSERT_TRUE(expected) << "version " << version;
            ASSERT_EQ(expected->width, n);
            // libqrencode marks a dark module by the lowest bit of each data byte, stored row by
            // row in n × n bytes.
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    ASSERT_EQ(drawn.dark[y][x], bool(expected->data[y * n + x] & 1)) << x << "," << y;
            // Pixel sizes are checked only for the table's own version; the overflow case checks
            // just the grid.
            if (length == c.length) {
                EXPECT_EQ(drawn.module_px, c.module_px) << "version " << version;
                EXPECT_EQ(drawn.side_px, c.side_px) << "version " << version;
            }
        }
    }
}

TEST(QrSvg, LargeSymbolsUseOnePixelModules) {
    // 177 is 17 + 4 × 40, the largest grid, and each module gets a single pixel.
    const auto drawn = parse(qr_svg(std::string(2331, 'x')));  // version 40 at level M, full
    EXPECT_EQ(drawn.module_px, 1);
    EXPECT_EQ(drawn.side_px, 177);
}

TEST(QrSvg, TooLongForVersion40IsEmpty) {
    // One byte past version 40's capacity yields the empty string rather than any partial drawing.
    EXPECT_EQ(qr_svg(std::string(2332, 'x')), "");
    // The same holds for a URL whose 5000-character token far exceeds that limit.
    EXPECT_EQ(qr_svg("http://192.168.1.20:47788/?t=" + std::string(5000, 'A')), "");
}

}  // namespace
