#include "row_bench.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "bench_clock.h"
#include "cpu_features.h"
#include "guarded_memory.h"
#include "row_kernels.h"

namespace bench {

namespace {

const int kRounds = 21;
const size_t kBytesPerRound = 4u << 20;  // a few milliseconds a round

// One row routine on one row, in host-style buffers (each ends right before a guard page).
typedef std::function<void(const uint8_t* in, uint8_t* out, int32_t pixels)> RowRoutine;

struct Case {
    std::string name;
    int32_t planes;
    RowRoutine routine;
};

// Seconds per row of `routine`, best of the rounds, alternating rounds with memcpy of the same
// bytes so both see the same machine; returns memcpy's best through *copySeconds. The best round
// is the one least disturbed by other work on the machine.
double measure(const RowRoutine& routine, int32_t pixels, int32_t planes, double* copySeconds) {
    const size_t bytes = size_t(pixels) * planes;
    uint8_t* in = host::guardedAlloc(bytes, 0);
    uint8_t* out = host::guardedAlloc(bytes, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        in[i] = out[i] = static_cast<uint8_t>(x >> 24);
    }
    const int iterations = int(kBytesPerRound / bytes) + 1;
    std::vector<double> kernelTimes, copyTimes;
    for (int round = 0; round < kRounds; ++round) {
        double t = seconds();
        for (int i = 0; i < iterations; ++i) {
            memcpy(out, in, bytes);
            touch(out);
        }
        copyTimes.push_back((seconds() - t) / iterations);
        t = seconds();
        for (int i = 0; i < iterations; ++i) {
            routine(in, out, pixels);
            touch(out);
        }
        kernelTimes.push_back((seconds() - t) / iterations);
    }
    host::guardedFree(in, bytes);
    host::guardedFree(out, bytes);
    *copySeconds = best(copyTimes);
    return best(kernelTimes);
}

VeilFill opaqueFill() {
    VeilFill fill{};
    fill.red = 200;
    fill.green = 100;
    fill.blue = 50;
    fill.grey = 124;
    return fill;
}

VeilFill transparentFill(int32_t index) {
    VeilFill fill = opaqueFill();
    fill.transparent = true;
    fill.transparencyIndex = index;
    return fill;
}

typedef void (*VeilVersion)(uint8_t*, int32_t, int32_t, const VeilFill&, int32_t, int32_t);

RowRoutine veil(VeilVersion version, VeilFill fill, int32_t planes, int32_t first, int32_t step) {
    return [=](const uint8_t*, uint8_t* out, int32_t pixels) {
        version(out, pixels, planes, fill, first, step);
    };
}

// The cases for one version of the routines.
std::vector<Case> cases(const char* version, void (*swap)(const uint8_t*, uint8_t*, int32_t),
                        void (*fold)(const uint8_t*, uint8_t*, int32_t), VeilVersion veilRow) {
    const std::string v = std::string(" (") + version + ")";
    return {
        {"Swapeye RGB" + v, 3, swap},
        {"Lumafold RGB" + v, 3, fold},
        {"Checkerveil RGB opaque" + v, 3, veil(veilRow, opaqueFill(), 3, 1, 2)},
        {"Checkerveil RGBA layer" + v, 4, veil(veilRow, transparentFill(3), 4, 1, 2)},
        {"Checkerveil grey opaque" + v, 1, veil(veilRow, opaqueFill(), 1, 1, 2)},
        {"Rowveil RGB opaque, odd row" + v, 3, veil(veilRow, opaqueFill(), 3, 0, 1)},
        {"Rowveil RGBA layer, odd row" + v, 4, veil(veilRow, transparentFill(3), 4, 0, 1)},
        {"Rowveil grey opaque, odd row" + v, 1, veil(veilRow, opaqueFill(), 1, 0, 1)},
    };
}

}  // namespace

void runRowBenchmarks() {
    printf("Row routines: throughput as a ratio to memcpy of the same bytes in the same run\n");
    printf("(best of %d rounds; host-style buffers ending at a guard page). Processor has AVX2: %s,\n"
           "AVX-512 VBMI: %s\n\n",
           kRounds, processorHasAvx2() ? "yes" : "no", processorHasAvx512Vbmi() ? "yes" : "no");
    printf("%-44s %7s %10s %10s %7s\n", "kernel", "pixels", "kernel", "memcpy", "ratio");
    std::vector<Case> all = cases("chosen", swapStereoRow, foldLuminanceRow, veilRow);
    if (processorHasAvx512Vbmi())
        all.push_back({"Lumafold RGB (AVX-512 VBMI)", 3, foldLuminanceRowAvx512});
    if (processorHasAvx2()) {
        const std::vector<Case> avx2 = cases("AVX2", swapStereoRowAvx2, foldLuminanceRowAvx2, veilRowAvx2);
        all.insert(all.end(), avx2.begin(), avx2.end());
    }
    const std::vector<Case> sse2 = cases("SSE2", swapStereoRowSse2, foldLuminanceRowSse2, veilRowSse2);
    const std::vector<Case> scalar = cases("scalar", swapStereoRowScalar, foldLuminanceRowScalar, veilRowScalar);
    all.insert(all.end(), sse2.begin(), sse2.end());
    all.insert(all.end(), scalar.begin(), scalar.end());
    for (const Case& c : all) {
        for (int32_t pixels : {640, 8192}) {
            double copy = 0;
            const double kernel = measure(c.routine, pixels, c.planes, &copy);
            const double bytes = double(pixels) * c.planes;
            printf("%-44s %7d %6.1f GB/s %6.1f GB/s %7.2f\n", c.name.c_str(), int(pixels),
                   bytes / kernel / 1e9, bytes / copy / 1e9, copy / kernel);
        }
    }
    printf("\n");
}

}  // namespace bench
