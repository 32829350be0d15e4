// Checks shared by the two veil kernels, Checkerveil and Rowveil, through their filterRow hook.
// Each test program links one of them and passes the rule that says which pixels it clears.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pixel_formulas.h"
#include "row_harness.h"

namespace kernel_tests {

typedef bool (*VeilRule)(int row, int column);

// What one row step is told: the row's place in the area and how the host describes the image.
struct VeilRow {
    int32_t pixels;
    int16 planes;
    int32_t row;
    int16 filterCase;
    int16 outLayerPlanes;
    Background background;
};

inline std::string describe(const VeilRow& r) {
    return std::to_string(r.pixels) + " pixels of " + std::to_string(r.planes) + " planes, row " +
           std::to_string(r.row) + ", filter case " + std::to_string(r.filterCase) + ", outLayerPlanes " +
           std::to_string(r.outLayerPlanes);
}

inline size_t rowBytes(const VeilRow& r) {
    return r.pixels > 0 && r.planes > 0 ? size_t(r.pixels) * r.planes : 0;
}

// The row as the formulas say it leaves the kernel: the chosen pixels changed, the rest as they
// were; nothing at all when the transparency byte would lie outside the pixel or on byte 0.
inline std::vector<uint8_t> expectedVeil(const VeilRow& r, std::vector<uint8_t> bytes, VeilRule chooses) {
    const bool transparent = r.filterCase == 4 || r.filterCase == 5;
    const int layerByte = transparencyByteOf(r.planes, r.outLayerPlanes);
    if (r.planes < 1 || (transparent && layerByte < 0)) return bytes;
    for (int32_t column = 0; column < r.pixels; ++column)
        if (chooses(r.row, column))
            veilPixel(&bytes[size_t(column) * r.planes], r.planes, r.filterCase, layerByte, r.background);
    return bytes;
}

// Runs the linked filterRow on `bytes` as outData, in a row against a guard page, and returns
// the result. The input row holds other noise: the kernel must not take anything from it.
inline std::vector<uint8_t> runVeil(const VeilRow& r, const std::vector<uint8_t>& bytes,
                                    GuardedRow::Guard guard = GuardedRow::After) {
    GuardedRow in(bytes.size(), guard), out(bytes.size(), guard);
    std::vector<uint8_t> other(bytes.size());
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(~bytes[i]);
    in.assign(other);
    out.assign(bytes);
    RowCall call(in.data(), out.data(), r.pixels, r.planes, r.row);
    call.record.filterCase = r.filterCase;
    call.record.outLayerPlanes = r.outLayerPlanes;
    call.record.background = {r.background.red, r.background.green, r.background.blue};
    call.run();
    EXPECT_TRUE(in.slackIntact() && out.slackIntact()) << describe(r);
    EXPECT_EQ(in.bytes(), other) << describe(r) << ": inData changed";
    return out.bytes();
}

inline void expectVeilMatches(const VeilRow& r, const std::vector<uint8_t>& bytes, VeilRule chooses,
                              GuardedRow::Guard guard = GuardedRow::After) {
    const std::vector<uint8_t> got = runVeil(r, bytes, guard);
    const int32_t bad =
        firstDifferentPixel(got, expectedVeil(r, bytes, chooses), r.planes > 0 ? r.planes : 1);
    EXPECT_EQ(bad, -1) << describe(r) << (guard == GuardedRow::After ? ", guard after" : ", guard before")
                       << ": pixel " << bad << " is wrong";
}

// Seeded rows: odd and even rows, lengths up to past three vectors and a few long ones, one to
// five planes and some wide pixels, every filter case and random background colours.
inline void expectRandomRowsMatch(VeilRule chooses) {
    SeededRandom noise(0x5EED);
    const int16 planeCounts[] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 8, 17, 40};
    for (int32_t pixels : rowLengths()) {
        for (int16 planes : planeCounts) {
            VeilRow r{};
            r.pixels = pixels;
            r.planes = planes;
            r.row = noise.below(6);
            r.filterCase = static_cast<int16>(1 + noise.below(7));
            r.outLayerPlanes = static_cast<int16>(noise.below(planes));
            r.background = {uint16_t(noise.next()), uint16_t(noise.next()), uint16_t(noise.next())};
            const std::vector<uint8_t> bytes = noise.bytes(rowBytes(r));
            expectVeilMatches(r, bytes, chooses, pixels % 2 ? GuardedRow::Before : GuardedRow::After);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The bytes of a pixel unlike anything the veils write, so a change always shows.
inline std::vector<uint8_t> plainRow(int32_t pixels, int planes) {
    std::vector<uint8_t> bytes(size_t(pixels) * planes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x31 + i % planes);
    return bytes;
}

// The columns whose bytes differ between two rows.
inline std::vector<int32_t> changedColumns(const std::vector<uint8_t>& before,
                                           const std::vector<uint8_t>& after, int planes) {
    std::vector<int32_t> columns;
    for (size_t i = 0; i < before.size(); i += planes)
        for (int p = 0; p < planes; ++p)
            if (before[i + p] != after[i + p]) {
                columns.push_back(static_cast<int32_t>(i / planes));
                break;
            }
    return columns;
}

const Background kTestBackground = {51400, 25600, 12900};  // high bytes 200, 100, 50

// A host that places the transparency byte outside the pixel, or reports no planes, gets its row
// back unchanged: nothing is written inside or outside it.
inline void expectWrongLayerWordsLeaveTheRow(int32_t chosenRow) {
    struct Case {
        int16 planes, filterCase, outLayerPlanes;
    };
    const Case cases[] = {
        {4, 4, 4},      {4, 5, 5}, {2, 4, 2},  {2, 5, -1}, {1, 4, 1}, {3, 4, 32767},
        {4, 5, -32768}, {0, 1, 0}, {-2, 1, 0}, {0, 4, 0},  {1, 4, 0},  // a one-byte pixel has no transparency
                                                                       // byte
    };
    for (const Case& c : cases) {
        const VeilRow r{40, c.planes, chosenRow, c.filterCase, c.outLayerPlanes, kTestBackground};
        const std::vector<uint8_t> bytes = plainRow(40, c.planes > 0 ? c.planes : 1);
        std::vector<uint8_t> resized(bytes.begin(), bytes.begin() + rowBytes(r));
        EXPECT_EQ(runVeil(r, resized), resized) << describe(r);
    }
}

// A chosen pixel's bytes after the veil, for fixed backgrounds and every kind of image.
inline void expectChosenPixelsBecome(int32_t chosenRow, int32_t chosenColumn) {
    struct Case {
        const char* what;
        int16 planes, filterCase, outLayerPlanes;
        Background background;
        std::vector<uint8_t> pixel;  // the chosen pixel after the veil; before, 0x31 0x32 ...
    };
    const Background white = {65535, 65535, 65535}, black = {0, 0, 0};
    const Background lowBytesSet = {0x12FF, 0x34FF, 0x56FF};
    const Case cases[] = {
        {"opaque RGB", 3, 1, 3, kTestBackground, {200, 100, 50}},
        {"RGB layer, outLayerPlanes left 0", 4, 4, 0, kTestBackground, {0x31, 0x32, 0x33, 0}},
        {"grey layer, outLayerPlanes left 0", 2, 5, 0, kTestBackground, {0x31, 0}},
        {"RGB selection, extra plane kept", 4, 2, 3, kTestBackground, {200, 100, 50, 0x34}},
        {"floating RGB selection", 3, 3, 3, kTestBackground, {200, 100, 50}},
        {"protected transparency, two extra planes", 5, 7, 3, kTestBackground, {200, 100, 50, 0x34, 0x35}},
        {"only the high byte of each channel", 3, 1, 3, lowBytesSet, {0x12, 0x34, 0x56}},
        {"opaque grey", 1, 1, 1, kTestBackground, {124}},
        {"grey, protected transparency kept", 2, 6, 1, kTestBackground, {124, 0x32}},
        {"grey on white", 1, 2, 1, white, {255}},
        {"grey on black", 1, 1, 1, black, {0}},
        {"RGB layer", 4, 4, 3, kTestBackground, {0x31, 0x32, 0x33, 0}},
        {"RGB layer with selection", 4, 5, 3, white, {0x31, 0x32, 0x33, 0}},
        {"grey layer", 2, 4, 1, kTestBackground, {0x31, 0}},
        {"grey layer with selection", 2, 5, 1, black, {0x31, 0}},
        {"layer whose transparency is not last", 5, 4, 3, kTestBackground, {0x31, 0x32, 0x33, 0, 0x35}},
    };
    for (const Case& c : cases) {
        const VeilRow r{40, c.planes, chosenRow, c.filterCase, c.outLayerPlanes, c.background};
        const std::vector<uint8_t> got = runVeil(r, plainRow(40, c.planes));
        const std::vector<uint8_t> pixel(got.begin() + chosenColumn * c.planes,
                                         got.begin() + (chosenColumn + 1) * c.planes);
        EXPECT_EQ(pixel, c.pixel) << c.what;
    }
}

// Each row of an area `width` wide under the veil: the columns it changes.
inline std::vector<std::vector<int32_t>> changedColumnsOfArea(int32_t width, int32_t height, int16 planes,
                                                              int16 filterCase, int16 outLayerPlanes) {
    std::vector<std::vector<int32_t>> rows;
    for (int32_t row = 0; row < height; ++row) {
        const VeilRow r{width, planes, row, filterCase, outLayerPlanes, kTestBackground};
        const std::vector<uint8_t> before = plainRow(width, planes);
        rows.push_back(changedColumns(before, runVeil(r, before), planes));
    }
    return rows;
}

}  // namespace kernel_tests
