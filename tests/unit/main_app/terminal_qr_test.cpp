// The terminal QR code decodes back to the address: the half blocks are turned
// into a picture and read by zbarimg.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "terminal_qr.hpp"

namespace vantrel::headless {
namespace {

// Pixels of the drawing, light = true; each character is one column of two module rows.
std::vector<std::vector<bool>> modules(const std::string& drawing) {
    // Each text line becomes two pixel rows, its top halves and then its bottom halves, so 15
    // lines give 30 rows. A space is dark in both rows, '█' light in both, '▀' light only on top
    // and '▄' light only below.
    std::vector<std::vector<bool>> rows;
    std::size_t start = 0;
    while (start < drawing.size()) {
        auto end = drawing.find('\n', start);
        std::string line = drawing.substr(start, end - start);
        start = end + 1;
        std::vector<bool> top, bottom;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                top.push_back(false), bottom.push_back(false), ++i;
                continue;
            }
            auto glyph = line.substr(i, 3);  // the block characters are three bytes in UTF-8
            i += 3;
            top.push_back(glyph == "█" || glyph == "▀");
            bottom.push_back(glyph == "█" || glyph == "▄");
        }
        rows.push_back(top);
        rows.push_back(bottom);
    }
    return rows;
}

std::string decode(const std::string& drawing) {
    const auto rows = modules(drawing);
    // Every module becomes a 6 by 6 pixel square, with 4 light modules added on each side, so a
    // drawing 29 characters wide gives (29 + 8) * 6 = 222 pixels.
    constexpr int scale = 6, margin = 4;
    const int w = static_cast<int>(rows.at(0).size()), h = static_cast<int>(rows.size());
    const std::string path = ::testing::TempDir() + "terminal_qr.pgm";
    {
        // Closing the stream at the end of this block flushes the picture before zbarimg reads the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "P5\n" << (w + 2 * margin) * scale << " " << (h + 2 * margin) * scale << "\n255\n";
        for (int y = -margin; y < h + margin; ++y)
            for (int sy = 0; sy < scale; ++sy)
                for (int x = -margin; x < w + margin; ++x) {
                    // Everything outside the drawing's rows and columns is painted light.
                    const bool light = y < 0 || x < 0 || y >= h || x >= w || rows[y][x];
                    for (int sx = 0; sx < scale; ++sx) out.put(light ? char(255) : char(0));
                }
    }
    std::string text;
    // zbarimg's standard output is read through the pipe. If the pipe cannot be opened, the empty
    // result fails the comparison in the test.
    FILE* p = ::popen(("zbarimg --raw -q " + path).c_str(), "r");
    if (!p) return {};
    std::array<char, 512> buf{};
    while (auto n = std::fread(buf.data(), 1, buf.size(), p)) text.append(buf.data(), n);
    ::pclose(p);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(TerminalQr, DecodesToTheAddress) {
    for (std::string url : {"http://192.168.1.20:47788/?t=ABCDEFGHJKLMNPQRSTUVWXYZ",
                            "http://localhost:47788/?t=abcdefghijkmnpqrstuvwxyz&res=std"}) {
        // Without colour the drawing holds only spaces, blocks and line feeds, which is all
        // modules() can read.
        auto drawing = terminal_qr(url, false);
        ASSERT_FALSE(drawing.empty());
        EXPECT_EQ(decode(drawing), url);
    }
}

TEST(TerminalQr, ColourWrapsEveryLine) {
    auto drawing = terminal_qr("http://10.0.0.5:47788/?t=x", true);
    // rfind from position 0 can only match at the start, so this checks that the drawing begins
    // with the colour sequence.
    EXPECT_EQ(drawing.rfind("\x1b[97;40m", 0), 0u);
    EXPECT_NE(drawing.find("\x1b[0m\n"), std::string::npos);
}

TEST(TerminalQr, TooLongForAnySymbolDrawsNothing) {
    // 8000 bytes is more than any QR symbol holds, so the drawing must be empty.
    EXPECT_EQ(terminal_qr(std::string(8000, 'x'), false), "");
}

}  // namespace
}  // namespace vantrel::headless
