// The bitmaps and icons: the stored headers (size, depth, compression, colour table) and the
// pictures as Windows decodes them: white backgrounds, lettering in the colours and with the
// smoothing each picture should have, lines where they should be, and the warning icon's
// yellow, black and transparency.
#include <windows.h>

#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "gdi_raster.h"
#include "module_facts.h"
#include "module_fixture.h"
#include "resource_formats.h"

using namespace testing_support;
using namespace gdi_raster;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

// Each module's description picture, then the pictures every module shares (module_facts.h).
std::vector<Bitmap> bitmapsOf(const std::string& module) {
    // When the facts are missing the failure is recorded, but the shared pictures are still
    // returned and checked.
    std::vector<Bitmap> out(std::begin(kSharedBitmaps), std::end(kSharedBitmaps));
    const ModuleFacts* facts = factsOf(module);
    EXPECT_NE(facts, nullptr) << module << " has no description picture in module_facts.h";
    if (facts) out.insert(out.begin(), facts->description);
    return out;
}

// Copies the header out, so the bytes need no particular alignment. Bytes too short for a header
// give all zeros, which then fail the callers' field checks instead of being read past their end.
BITMAPINFOHEADER headerOf(const std::vector<uint8_t>& bytes) {
    BITMAPINFOHEADER h{};
    if (bytes.size() >= sizeof h) memcpy(&h, bytes.data(), sizeof h);
    return h;
}

// A zero biClrUsed means the full table for the depth: 16 entries at 4 bits, 256 at 8. Above 8
// bits it means no table, hence 0.
uint32_t tableEntries(const BITMAPINFOHEADER& h) {
    if (h.biClrUsed) return h.biClrUsed;
    return h.biBitCount <= 8 ? 1u << h.biBitCount : 0u;
}

class PictureTest : public ::testing::TestWithParam<const char*> {
protected:
    const host::PluginModule& plugin() { return module(GetParam()); }
};

TEST_P(PictureTest, BitmapHeadersMatchTheirTable) {
    for (const Bitmap& want : bitmapsOf(GetParam())) {
        SCOPED_TRACE("bitmap " + std::to_string(want.id));
        const auto bytes = plugin().resource(RT_BITMAP, MAKEINTRESOURCEA(want.id));
        // Must stop the test here: the checks below rely on a complete header.
        ASSERT_GE(bytes.size(), sizeof(BITMAPINFOHEADER));
        const BITMAPINFOHEADER h = headerOf(bytes);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, want.width);
        EXPECT_EQ(h.biHeight, want.height);  // positive: bottom row first, as RLE requires
        EXPECT_EQ(h.biPlanes, 1);
        EXPECT_EQ(h.biBitCount, want.bits);
        EXPECT_EQ(h.biCompression, want.compression);
        EXPECT_EQ(tableEntries(h), want.colours);
        // The pixels fill the rest of the resource exactly.
        const size_t pixelsAt = 40 + 4 * size_t(want.colours);
        // Uncompressed rows are padded to whole 32-bit units. A row 10 pixels wide at 4 bits needs
        // 40 bits: (40 + 31) / 32 = 2 units, so 8 bytes.
        const size_t stride = (size_t(want.width) * want.bits + 31) / 32 * 4;
        // The length of compressed data does not follow from the dimensions, so there the header's
        // own biSizeImage is held against the real size of the resource.
        const size_t pixelBytes = want.compression == BI_RGB ? stride * want.height : size_t(h.biSizeImage);
        EXPECT_EQ(bytes.size(), pixelsAt + pixelBytes);
        if (want.compression != BI_RGB) {
            // A run-length stream closes with end-of-bitmap.
            ASSERT_GE(bytes.size(), pixelsAt + 2);
            EXPECT_EQ(bytes[bytes.size() - 2], 0);
            EXPECT_EQ(bytes[bytes.size() - 1], 1);
        }
    }
}

// Rows holding any ink, grouped into bands of consecutive rows: one band per line of text.
std::vector<std::pair<int, int>> inkBands(const Raster& r) {
    // Each pair is the first and last row of a band, both included. Ink in rows 3, 4, 5 and 9
    // gives {3,5} and {9,9}.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0; y < r.height; ++y) {
        bool ink = false;
        // Any pixel that is not pure white counts as ink, so even the faintest smoothing belongs
        // to the line. The scan leaves the row at its first such pixel.
        for (int x = 0; x < r.width && !ink; ++x) ink = r.at(x, y) != kWhite;
        if (!ink) continue;
        if (!bands.empty() && bands.back().second == y - 1)
            bands.back().second = y;
        else
            bands.push_back({y, y});
    }
    return bands;
}

// Checks a picture by the set of distinct colours it uses, then by its white background. The
// raster must not be empty, since the corners are read without a check; the caller asserts its
// size first.
void expectLook(const Raster& r, Look look) {
    std::set<uint32_t> colours(r.pixels.begin(), r.pixels.end());
    size_t white = 0;
    for (uint32_t p : r.pixels) white += p == kWhite;
    switch (look) {
    case Look::PureBlack:
        // Set equality works both ways: black and white must both occur, and a single grey from
        // smoothing fails.
        EXPECT_EQ(colours, (std::set<uint32_t>{kBlack, kWhite}));
        break;
    case Look::SmoothBlack:
        for (uint32_t p : colours) EXPECT_TRUE(red(p) == green(p) && green(p) == blue(p)) << std::hex << p;
        EXPECT_TRUE(colours.count(kBlack));
        EXPECT_GE(colours.size(), 5u) << "greys between black and white smooth the lettering";
        break;
    case Look::SmoothGreen: {
        bool strongGreen = false;
        for (uint32_t p : colours) {
            // Equality is allowed so that white and neutral greys pass. Only a pixel whose red or
            // blue exceeds its green fails.
            EXPECT_TRUE(green(p) >= red(p) && green(p) >= blue(p)) << std::hex << p;
            // At least one colour must be clearly green, or a grey picture would pass. 0x80C080
            // just does: 192 - 128 = 64.
            strongGreen |= green(p) - std::max(red(p), blue(p)) >= 64;
        }
        EXPECT_TRUE(strongGreen);
        EXPECT_GE(colours.size(), 5u) << "tints between green and white smooth the lettering";
        break;
    }
    case Look::Colour: {
        bool saturated = false;
        // The spread between the strongest and weakest channel measures saturation: 0 for any
        // grey, 255 for pure red. One colour with a spread of 96 is enough.
        for (uint32_t p : colours)
            saturated |= std::max({red(p), green(p), blue(p)}) - std::min({red(p), green(p), blue(p)}) >= 96;
        EXPECT_TRUE(saturated);
        break;
    }
    }
    // Drawn on white: white is the background and fills the corners.
    EXPECT_GT(white * 3, r.pixels.size());
    for (uint32_t corner :
         {r.at(0, 0), r.at(r.width - 1, 0), r.at(0, r.height - 1), r.at(r.width - 1, r.height - 1)})
        EXPECT_EQ(corner, kWhite);
}

TEST_P(PictureTest, WindowsDecodesEachBitmapToItsPicture) {
    for (const Bitmap& want : bitmapsOf(GetParam())) {
        SCOPED_TRACE("bitmap " + std::to_string(want.id));
        const Raster r = loadBitmap(plugin().handle(), want.id);
        // A bitmap that fails to load has width 0 and stops the test here, before expectLook reads
        // its corners.
        ASSERT_EQ(r.width, want.width) << "Windows could not load it";
        ASSERT_EQ(r.height, want.height);
        expectLook(r, want.look);
        // Pictures recorded with 0 lines have no text layout to check. Any other count must be at
        // least 2, because the first two bands are compared below.
        if (want.lines == 0) continue;
        // The name, an empty line, then the sentence's lines: the widest gap comes first.
        const auto bands = inkBands(r);
        ASSERT_EQ(bands.size(), size_t(want.lines));
        // Counts the blank rows between two bands. If the name ends at row 10 and the sentence
        // starts at row 20, the gap is 20 - 10 - 1 = 9 rows, which meets the minimum of 8.
        const int emptyLine = bands[1].first - bands[0].second - 1;
        EXPECT_GE(emptyLine, 8);
        for (size_t k = 2; k < bands.size(); ++k)
            EXPECT_LT(bands[k].first - bands[k - 1].second - 1, emptyLine);
    }
}

TEST_P(PictureTest, IconGroupListsTheTwoWarningIcons) {
    const auto bytes = plugin().resource(RT_GROUP_ICON, MAKEINTRESOURCEA(148));
    resource_formats::IconGroup group;
    std::string error;
    ASSERT_TRUE(resource_formats::parseIconGroup(bytes, &group, &error)) << error;
    EXPECT_EQ(group.reserved, 0);
    EXPECT_EQ(group.type, 1);
    // The loop below indexes two entries, so any other count has to stop the test.
    ASSERT_EQ(group.entries.size(), 2u);
    const struct {
        uint8_t colourCount;
        uint16_t bits;
        uint32_t size;
        // The sizes add up from a 40-byte header, the colour table, 32 rows of pixels and 32 mask
        // rows of 4 bytes: 40 + 64 + 512 + 128 = 744 at 4 bits, and 40 + 1024 + 1024 + 128 = 2216
        // at 8. A colour count of 0 stands for 256, which does not fit in a byte.
        uint16_t id;
    } want[] = {{16, 4, 744, 1}, {0, 8, 2216, 2}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("entry " + std::to_string(k + 1));
        const auto& e = group.entries[k];
        EXPECT_EQ(e.width, 32);
        EXPECT_EQ(e.height, 32);
        EXPECT_EQ(e.colourCount, want[k].colourCount);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, want[k].bits);
        EXPECT_EQ(e.bytesInResource, want[k].size);
        EXPECT_EQ(e.id, want[k].id);
        // The size in the group is only a claim, so the icon resource it points to is measured as
        // well.
        EXPECT_EQ(plugin().resource(RT_ICON, MAKEINTRESOURCEA(e.id)).size(), want[k].size);
    }
}

// The green limit is lower than the red one, so warm yellows pass: 0xFFCC00 has red 255, green 204
// and blue 0.
bool yellow(uint32_t p) { return red(p) >= 200 && green(p) >= 160 && blue(p) <= 64; }
bool dark(uint32_t p) { return red(p) <= 64 && green(p) <= 64 && blue(p) <= 64; }

TEST_P(PictureTest, IconsAreAYellowTriangleWithABlackMarkAndTransparentOutside) {
    for (int id : {1, 2}) {
        SCOPED_TRACE("icon " + std::to_string(id));
        const auto bytes = plugin().resource(RT_ICON, MAKEINTRESOURCEA(id));
        const BITMAPINFOHEADER h = headerOf(bytes);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, 32);
        EXPECT_EQ(h.biHeight, 64);  // the colour image and its mask
        EXPECT_EQ(h.biPlanes, 1);
        // Depths follow the ids listed in the icon group: icon 1 has 4 bits and icon 2 has 8.
        EXPECT_EQ(h.biBitCount, id == 1 ? 4 : 8);
        EXPECT_EQ(h.biCompression, uint32_t(BI_RGB));
        EXPECT_EQ(tableEntries(h), id == 1 ? 16u : 256u);

        const IconImage icon = loadIcon(bytes, 32);
        // Both widths are asserted before any pixel is read, because an icon Windows refuses comes
        // back with empty rasters.
        ASSERT_EQ(icon.colour.width, 32) << "Windows refused the icon";
        ASSERT_EQ(icon.mask.width, 32);
        // Outside the triangle: the top corners and the bottom corners' outer edge.
        for (auto at : {std::pair<int, int>{0, 0}, {31, 0}, {0, 15}, {31, 15}, {4, 8}, {27, 8}}) {
            EXPECT_EQ(icon.mask.at(at.first, at.second), kWhite) << at.first << "," << at.second;
            // Windows draws an icon by ANDing the mask onto the screen and then XORing the
            // colours. Where the mask is white, only a black colour pixel leaves the background
            // unchanged.
            EXPECT_EQ(icon.colour.at(at.first, at.second), kBlack) << "transparent is black";
        }
        // Inside: yellow on either side of the mark, the mark's stroke and dot dark.
        for (auto at : {std::pair<int, int>{10, 24}, {21, 24}, {16, 7}}) {
            EXPECT_EQ(icon.mask.at(at.first, at.second), kBlack);
            EXPECT_TRUE(yellow(icon.colour.at(at.first, at.second)))
                << at.first << "," << at.second << ": " << std::hex << icon.colour.at(at.first, at.second);
        }
        // Both points lie in column 16, the stroke at row 13 and the dot at row 24. The yellow
        // points at columns 10 and 21 of row 24 lie on either side of that dot.
        for (auto at : {std::pair<int, int>{16, 13}, {16, 24}}) {
            EXPECT_EQ(icon.mask.at(at.first, at.second), kBlack);
            EXPECT_TRUE(dark(icon.colour.at(at.first, at.second)))
                << at.first << "," << at.second << ": " << std::hex << icon.colour.at(at.first, at.second);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, PictureTest, ::testing::ValuesIn(kModuleNames), moduleCaseName);

}  // namespace
