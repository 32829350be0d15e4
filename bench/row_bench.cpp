#include "row_bench.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "copy_loop.h"
#include "cpu_features.h"
#include "guarded_memory.h"
#include "row_kernels.h"

namespace bench {

namespace {

const int kRounds = 41;
const size_t kBytesPerRound = 2u << 20;  // under a millisecond a round at copy speed

// One row routine: an RGB kernel (in to out) or a veil (in place by nature).
struct Case {
    std::string kernel, version;
    int32_t planes;
    RgbRowRoutine rgb;
    VeilRowRoutine veil;
    VeilFill fill;
    int32_t first, step;
};

inline void runCase(const Case& c, const uint8_t* in, uint8_t* out, int32_t pixels) {
    if (c.rgb)
        c.rgb(in, out, pixels);
    else
        c.veil(out, pixels, c.planes, c.fill, c.first, c.step);
}

struct Figures {
    double kernel, copy, memcpy;  // seconds per row, best round of each
    double ratio;                 // the copy loop's time over the kernel's, median of the rounds
};

// One row length in one form. Two host-style buffers (each ends right before a guard page, as our
// host delivers rows): the copies go from one to the other, an out-of-place kernel too; an
// in-place kernel works on each of the two in turn, so every contender touches the same bytes in
// the same cache level. The three take turns within every round, so each sees the same machine:
// the ratio is the median of the rounds' own ratios, which holds still while the processor's
// clock and other work on the machine come and go; the rates are the best rounds'.
Figures measure(const Case& c, int32_t pixels, bool inPlace, CopyLoop copy) {
    const size_t bytes = size_t(pixels) * c.planes;
    uint8_t* a = host::guardedAlloc(bytes, 0);
    uint8_t* b = host::guardedAlloc(bytes, 0);
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes; ++i) {
        x = x * 1103515245u + 12345u;
        a[i] = b[i] = static_cast<uint8_t>(x >> 24);
    }
    const int iterations = int(kBytesPerRound / bytes / 2) * 2 + 2;
    Figures f = {1e30, 1e30, 1e30, 0};
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        double t = seconds();
        for (int i = 0; i < iterations; ++i) {
            copy(a, b, bytes);
            touch(b);
        }
        const double copyTime = (seconds() - t) / iterations;
        f.copy = std::min(f.copy, copyTime);
        t = seconds();
        if (inPlace) {
            for (int i = 0; i < iterations; i += 2) {
                runCase(c, a, a, pixels);
                runCase(c, b, b, pixels);
                touch(a);
                touch(b);
            }
        } else {
            for (int i = 0; i < iterations; ++i) {
                runCase(c, a, b, pixels);
                touch(b);
            }
        }
        const double kernelTime = (seconds() - t) / iterations;
        f.kernel = std::min(f.kernel, kernelTime);
        ratios.push_back(copyTime / kernelTime);
        t = seconds();
        for (int i = 0; i < iterations; ++i) {
            memcpy(b, a, bytes);
            touch(b);
        }
        f.memcpy = std::min(f.memcpy, (seconds() - t) / iterations);
    }
    std::sort(ratios.begin(), ratios.end());
    f.ratio = ratios[ratios.size() / 2];
    host::guardedFree(a, bytes);
    host::guardedFree(b, bytes);
    return f;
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

struct RgbVersions {
    const char* name;
    RgbRowRoutine swap, fold;
};

void addRgb(std::vector<Case>* all, const char* kernel, const char* version, RgbRowRoutine routine) {
    if (routine) all->push_back({kernel, version, 3, routine, nullptr, VeilFill{}, 0, 1});
}

void addVeils(std::vector<Case>* all, const char* version, VeilRowRoutine routine) {
    struct Kind {
        const char* kernel;
        int32_t planes;
        VeilFill fill;
        int32_t first, step;
    };
    const Kind kinds[] = {
        {"Checkerveil RGB opaque", 3, opaqueFill(), 1, 2},
        {"Checkerveil RGBA layer", 4, transparentFill(3), 1, 2},
        {"Checkerveil grey opaque", 1, opaqueFill(), 1, 2},
        {"Rowveil RGB opaque, odd row", 3, opaqueFill(), 0, 1},
        {"Rowveil RGBA layer, odd row", 4, transparentFill(3), 0, 1},
        {"Rowveil grey opaque, odd row", 1, opaqueFill(), 0, 1},
    };
    for (const Kind& k : kinds)
        all->push_back({k.kernel, version, k.planes, nullptr, routine, k.fill, k.first, k.step});
}

// The name of the version a chooser picks for this processor.
template <typename Routine>
std::string chosenName(Routine chosen, std::initializer_list<std::pair<const char*, Routine>> versions) {
    for (const auto& v : versions)
        if (v.second == chosen) return std::string("chosen: ") + v.first;
    return "chosen";
}

struct Summary {
    std::string kernel;
    double ratio[2][2];  // [640, 8192][out of place, in place]; negative when not measured
};

}  // namespace

void runRowBenchmarks(const char* match, bool sse2Copy) {
    const char* copyName = "";
    const CopyLoop copy = chosenCopyLoop(sse2Copy, &copyName);
    const unsigned features = processorFeatures();
    printf(
        "Row routines: throughput as a ratio to our own %s copy loop between two buffers of the\n"
        "same size, taking turns in %d rounds (the median of the rounds' ratios; rates from the best\n"
        "round; host-style buffers that end at a guard page; an in-place kernel works on each buffer\n"
        "in turn). memcpy beside it for reference.\n"
        "Processor has SSE2: %s, SSSE3: %s, AVX2: %s, AVX-512 VBMI: %s\n\n",
        copyName, kRounds, features & kFeatureSse2 ? "yes" : "no", features & kFeatureSsse3 ? "yes" : "no",
        features & kFeatureAvx2 ? "yes" : "no", features & kFeatureAvx512Vbmi ? "yes" : "no");

    const std::string swapChosen =
        chosenName<RgbRowRoutine>(swapStereoRowFor(features), {{"AVX2", swapStereoRowAvx2},
                                                               {"SSSE3", swapStereoRowSsse3},
                                                               {"SSE2", swapStereoRowSse2},
                                                               {"scalar", swapStereoRowScalar}});
    const std::string foldChosen =
        chosenName<RgbRowRoutine>(foldLuminanceRowFor(features), {{"AVX-512 VBMI", foldLuminanceRowAvx512},
                                                                  {"AVX2", foldLuminanceRowAvx2},
                                                                  {"SSSE3", foldLuminanceRowSsse3},
                                                                  {"SSE2", foldLuminanceRowSse2},
                                                                  {"scalar", foldLuminanceRowScalar}});
    const std::string veilChosen = chosenName<VeilRowRoutine>(
        veilRowFor(features), {{"AVX2", veilRowAvx2}, {"SSE2", veilRowSse2}, {"scalar", veilRowScalar}});

    std::vector<Case> all;
    addRgb(&all, "Swapeye RGB", swapChosen.c_str(), swapStereoRow);
    addRgb(&all, "Lumafold RGB", foldChosen.c_str(), foldLuminanceRow);
    addVeils(&all, veilChosen.c_str(), veilRow);
    const size_t chosenCases = all.size();
    if (features & kFeatureAvx512Vbmi) addRgb(&all, "Lumafold RGB", "AVX-512 VBMI", foldLuminanceRowAvx512);
    if (features & kFeatureAvx2) {
        addRgb(&all, "Swapeye RGB", "AVX2", swapStereoRowAvx2);
        addRgb(&all, "Lumafold RGB", "AVX2", foldLuminanceRowAvx2);
        addVeils(&all, "AVX2", veilRowAvx2);
    }
    if (features & kFeatureSsse3) {
        addRgb(&all, "Swapeye RGB", "SSSE3", swapStereoRowSsse3);
        addRgb(&all, "Lumafold RGB", "SSSE3", foldLuminanceRowSsse3);
    }
    if (features & kFeatureSse2) {
        addRgb(&all, "Swapeye RGB", "SSE2", swapStereoRowSse2);
        addRgb(&all, "Lumafold RGB", "SSE2", foldLuminanceRowSse2);
        addVeils(&all, "SSE2", veilRowSse2);
    }
    addRgb(&all, "Swapeye RGB", "scalar", swapStereoRowScalar);
    addRgb(&all, "Lumafold RGB", "scalar", foldLuminanceRowScalar);
    addVeils(&all, "scalar", veilRowScalar);

    printf("%-50s %6s %-12s %10s %10s %10s %6s\n", "kernel (version)", "pixels", "form", "kernel",
           "copy loop", "memcpy", "ratio");
    std::vector<Summary> summaries;
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        Summary s = {c.kernel + " (" + c.version + ")", {{-1, -1}, {-1, -1}}};
        if (s.kernel.find(match) == std::string::npos) continue;
        const int32_t lengths[] = {640, 8192};
        for (int l = 0; l < 2; ++l) {
            for (int form = 0; form < 2; ++form) {
                const bool inPlace = form == 1;
                if (!c.rgb && !inPlace) continue;  // a veil only works in place
                const Figures f = measure(c, lengths[l], inPlace, copy);
                const double bytes = double(lengths[l]) * c.planes;
                printf("%-50s %6d %-12s %5.1f GB/s %5.1f GB/s %5.1f GB/s %6.2f\n", s.kernel.c_str(),
                       int(lengths[l]), inPlace ? "in place" : "out of place", bytes / f.kernel / 1e9,
                       bytes / f.copy / 1e9, bytes / f.memcpy / 1e9, f.ratio);
                s.ratio[l][form] = f.ratio;
            }
        }
        if (i < chosenCases) summaries.push_back(s);
    }

    // The versions chosen on this machine, as the README quotes them.
    printf(
        "\n| kernel, version chosen | 640 px | 640 px in place | 8192 px | 8192 px in place |\n"
        "|---|---|---|---|---|\n");
    for (const Summary& s : summaries) {
        printf("| %s |", s.kernel.c_str());
        for (int l = 0; l < 2; ++l)
            for (int form = 0; form < 2; ++form) {
                if (s.ratio[l][form] < 0)
                    printf(" – |");
                else
                    printf(" %.2f |", s.ratio[l][form]);
            }
        printf("\n");
    }
    printf("\n");
}

}  // namespace bench
