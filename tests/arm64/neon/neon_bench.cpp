// The ARM64 row routines' throughput under qemu: each version's time for a row as a ratio to
// memcpy of the same bytes in the same run (best of 21 rounds), and NEON against the scalar form.
// Under emulation these are the emulator's figures, not a processor's: see bench/README.md.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "row_kernels.h"

namespace {

double now() {
    // The monotonic clock has no meaningful zero, so only differences between two readings are
    // used, and setting the system time cannot distort them.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Each round times `repeats` calls together, so the clock's own cost is spread thin, and gives
// their mean. The smallest mean is kept because interruptions can only lengthen a round.
template <typename Work>
double best(Work work, int repeats) {
    double fastest = 1e30;
    for (int round = 0; round < 21; ++round) {
        const double start = now();
        for (int i = 0; i < repeats; ++i) work();
        const double took = (now() - start) / repeats;
        if (took < fastest) fastest = took;
    }
    return fastest;
}

void measure(int32_t pixels) {
    const size_t rgbBytes = size_t(3) * pixels, rgbaBytes = size_t(4) * pixels;
    std::vector<uint8_t> in(rgbaBytes), out(rgbaBytes);
    // 37 is odd, so the product alone would repeat every 256 bytes; the shifted term adds one more
    // every 128 bytes, making byte 128 hold 129 instead of 128.
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + (i >> 7));
    // Keeps the rounds comparable in work: 640 x 200 is 128,000 pixels, 8192 x 20 is 163,840.
    const int repeats = pixels < 1000 ? 200 : 20;
    const double copyRgb = best([&] { memcpy(out.data(), in.data(), rgbBytes); }, repeats);
    const double copyRgba = best([&] { memcpy(out.data(), in.data(), rgbaBytes); }, repeats);
    VeilFill paint = {false, 0, 200, 100, 50, 124}, clear = {true, 3, 0, 0, 0, 0};

    struct Row {
        const char* name;
        double scalar, neon, copy;
    };
    // Braced initialisers run in order, so scalar is timed before NEON. The veil calls work in
    // place on whatever `out` already holds.
    const Row rows[] = {
        {"Swapeye RGB", best([&] { swapStereoRowScalar(in.data(), out.data(), pixels); }, repeats),
         best([&] { swapStereoRowNeon(in.data(), out.data(), pixels); }, repeats), copyRgb},
        {"Lumafold RGB", best([&] { foldLuminanceRowScalar(in.data(), out.data(), pixels); }, repeats),
         best([&] { foldLuminanceRowNeon(in.data(), out.data(), pixels); }, repeats), copyRgb},
        {"Checkerveil RGB", best([&] { veilRowScalar(out.data(), pixels, 3, paint, 1, 2); }, repeats),
         best([&] { veilRowNeon(out.data(), pixels, 3, paint, 1, 2); }, repeats), copyRgb},
        {"Rowveil RGBA layer", best([&] { veilRowScalar(out.data(), pixels, 4, clear, 0, 1); }, repeats),
         best([&] { veilRowNeon(out.data(), pixels, 4, clear, 0, 1); }, repeats), copyRgba},
    };
    // With a copy of 2 us, scalar 8 us and NEON 4 us, this prints 0.25, 0.50 and 2.0x.
    for (const Row& r : rows)
        printf("%-20s %5d px   scalar %5.2f   NEON %5.2f   NEON/scalar %5.1fx\n", r.name, pixels,
               r.copy / r.scalar, r.copy / r.neon, r.scalar / r.neon);
}

}  // namespace

int main() {
    printf("row throughput as a ratio to memcpy of the same bytes (higher is faster)\n");
    for (int32_t pixels : {640, 8192}) measure(pixels);
    return 0;
}
