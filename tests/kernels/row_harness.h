// Calling a kernel the way the row driver does, on rows placed against inaccessible pages.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "framework.h"
#include "seeded_random.h"

namespace kernel_tests {

// A row's bytes in our host's guarded memory, with an inaccessible page right after the last
// byte (as our host delivers rows) or right before the first, so that reading or writing one
// byte beyond the row faults. The slack on the other side is checked too, which catches writes
// there.
class GuardedRow {
public:
    enum Guard { After, Before };
    GuardedRow(size_t size, Guard guard);
    ~GuardedRow();
    GuardedRow(const GuardedRow&) = delete;
    GuardedRow& operator=(const GuardedRow&) = delete;

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    void assign(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data_, data_ + size_); }
    // False when something wrote into the slack outside the row.
    bool slackIntact() const;

private:
    size_t size_;
    Guard guard_;
    uint8_t* data_;
};

// The records a row step hands the kernel. Everything not named stays zero.
struct RowCall {
    FilterRecord record{};
    FilterGlobals globals{};

    RowCall(void* in, void* out, int32_t pixels, int16 planes, int32_t row = 0) {
        record.inData = in;
        record.outData = out;
        record.planes = planes;
        record.filterCase = filterCaseFlatImageNoSelection;
        globals.filterRecord = &record;
        globals.lastColumn = pixels - 1;
        globals.areaWidth = pixels;
        globals.row = row;
    }
    void run() { filterRow(&globals); }
};

using testing_support::SeededRandom;

// Index of the first pixel (of `planes` bytes) where two rows differ, or -1.
inline int32_t firstDifferentPixel(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                   int planes = 3) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int32_t>(i / planes);
    return -1;
}

// An RGB pixel of a row as text; "-" for none.
inline std::string pixelText(const std::vector<uint8_t>& row, int32_t pixel) {
    if (pixel < 0) return "-";
    return "(" + std::to_string(row[3 * pixel]) + ", " + std::to_string(row[3 * pixel + 1]) + ", " +
           std::to_string(row[3 * pixel + 2]) + ")";
}

// Row lengths worth trying: every length up to a little over three AVX2 blocks, and a few long
// rows of awkward lengths.
std::vector<int32_t> rowLengths();

}  // namespace kernel_tests
