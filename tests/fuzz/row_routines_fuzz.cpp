// Every version of every row routine against the scalar one on arbitrary rows: any length, any
// plane count and fill for the veils, separate buffers and in place, each row ending at a
// no-access page (and, for some inputs, starting right after one), so that a read or write one
// byte outside the row faults. The scalar result is computed on an ordinary copy.
//
// The input: byte 0 picks the routine (its low seven bits mod 3) and the guard side (bit 7), bytes 1-2 the
// length, bytes 3-5 the veil's planes, fill and pattern; the rest are the row's bytes, repeated to fill it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cpu_features.h"
#include "fuzz_check.h"
#include "row_harness.h"
#include "row_kernels.h"

namespace {

using kernel_tests::GuardedRow;

typedef void (*RgbRoutine)(const uint8_t* in, uint8_t* out, int32_t pixels);
typedef void (*VeilRoutine)(uint8_t* out, int32_t pixels, int32_t planes, const VeilFill& fill, int32_t first,
                            int32_t step);

template <typename Routine>
struct Version {
    const char* name;
    Routine routine;
    bool (*available)();  // the processor check the version needs; null when it needs none
};

// The versions besides the scalar one, and the choice the deliverables make.
const Version<RgbRoutine> kSwapVersions[] = {
    {"swapStereoRowSse2", swapStereoRowSse2, nullptr},
    {"swapStereoRowSsse3", swapStereoRowSsse3, processorHasSsse3},
    {"swapStereoRowAvx2", swapStereoRowAvx2, processorHasAvx2},
    {"swapStereoRow", swapStereoRow, nullptr},
};
const Version<RgbRoutine> kFoldVersions[] = {
    {"foldLuminanceRowSse2", foldLuminanceRowSse2, nullptr},
    {"foldLuminanceRowSsse3", foldLuminanceRowSsse3, processorHasSsse3},
    {"foldLuminanceRowAvx2", foldLuminanceRowAvx2, processorHasAvx2},
    {"foldLuminanceRowAvx512", foldLuminanceRowAvx512, processorHasAvx512Vbmi},
    {"foldLuminanceRow", foldLuminanceRow, nullptr},
};
const Version<VeilRoutine> kVeilVersions[] = {
    {"veilRowSse2", veilRowSse2, nullptr},
    {"veilRowAvx2", veilRowAvx2, processorHasAvx2},
    {"veilRow", veilRow, nullptr},
};

const int32_t kMostPixels = 4095;

// Reads the input front to back; past its end every byte is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // The rest of the input, repeated to `length` bytes (zeros when there is no rest).
    std::vector<uint8_t> fill(size_t length) {
        std::vector<uint8_t> out(length, 0);
        const size_t rest = size - (at < size ? at : size);
        for (size_t i = 0; rest && i < length; ++i) out[i] = data[at + i % rest];
        return out;
    }
};

GuardedRow::Guard guardSide(uint8_t selector) {
    return selector & 0x80 ? GuardedRow::Before : GuardedRow::After;
}

void checkRgb(const char* family, RgbRoutine scalar, const Version<RgbRoutine>* versions, size_t count,
              int32_t pixels, const std::vector<uint8_t>& source, GuardedRow::Guard guard) {
    std::vector<uint8_t> want(source.size());
    scalar(source.data(), want.data(), pixels);
    for (size_t v = 0; v < count; ++v) {
        const Version<RgbRoutine>& version = versions[v];
        if (version.available && !version.available()) continue;
        GuardedRow in(source.size(), guard), out(source.size(), guard);
        in.assign(source);
        out.assign(std::vector<uint8_t>(source.size(), 0xA5));
        version.routine(in.data(), out.data(), pixels);
        FUZZ_REQUIRE(out.bytes() == want, "%s: %s differs from the scalar routine on %d pixels", family,
                     version.name, pixels);
        FUZZ_REQUIRE(in.bytes() == source, "%s: %s changed its input", family, version.name);
        FUZZ_REQUIRE(in.slackIntact() && out.slackIntact(), "%s: %s wrote outside the row", family,
                     version.name);

        GuardedRow shared(source.size(), guard);
        shared.assign(source);
        version.routine(shared.data(), shared.data(), pixels);
        FUZZ_REQUIRE(shared.bytes() == want, "%s: %s in place differs on %d pixels", family, version.name,
                     pixels);
        FUZZ_REQUIRE(shared.slackIntact(), "%s: %s in place wrote outside the row", family, version.name);
    }
}

void checkVeil(Input& input, int32_t pixels, GuardedRow::Guard guard) {
    const int32_t planes = 1 + input.byte() % 64;
    VeilFill fill{};
    const uint8_t kind = input.byte();
    fill.transparent = kind & 1;
    fill.transparencyIndex = input.byte() % planes;
    const int32_t step = kind & 2 ? 2 : 1;
    const int32_t first = step == 2 ? (kind >> 2) & 1 : 0;
    fill.red = input.byte();
    fill.green = input.byte();
    fill.blue = input.byte();
    fill.grey = input.byte();
    const std::vector<uint8_t> source = input.fill(size_t(pixels) * planes);
    std::vector<uint8_t> want = source;
    veilRowScalar(want.data(), pixels, planes, fill, first, step);
    for (const Version<VeilRoutine>& version : kVeilVersions) {
        if (version.available && !version.available()) continue;
        GuardedRow row(source.size(), guard);
        row.assign(source);
        version.routine(row.data(), pixels, planes, fill, first, step);
        FUZZ_REQUIRE(row.bytes() == want,
                     "%s differs from the scalar routine on %d pixels of %d planes, "
                     "first %d, step %d",
                     version.name, pixels, planes, first, step);
        FUZZ_REQUIRE(row.slackIntact(), "%s wrote outside the row", version.name);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input{data, size};
    const uint8_t selector = input.byte();
    const int32_t low = input.byte();
    const int32_t pixels = (low | input.byte() << 8) % (kMostPixels + 1);
    const GuardedRow::Guard guard = guardSide(selector);
    switch ((selector & 0x7F) % 3) {
    case 0:
        checkRgb("Swapeye", swapStereoRowScalar, kSwapVersions, sizeof kSwapVersions / sizeof *kSwapVersions,
                 pixels, input.fill(size_t(3) * pixels), guard);
        break;
    case 1:
        checkRgb("Lumafold", foldLuminanceRowScalar, kFoldVersions,
                 sizeof kFoldVersions / sizeof *kFoldVersions, pixels, input.fill(size_t(3) * pixels), guard);
        break;
    default:
        checkVeil(input, pixels, guard);
        break;
    }
    return 0;
}
