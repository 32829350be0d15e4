#include "image_bench.h"

#include <stdint.h>
#include <stdio.h>

#include <memory>
#include <vector>

#include "bench_clock.h"
#include "call_ledger.h"
#include "filter_host.h"
#include "plugin_module.h"

namespace bench {

namespace {

const int kRepetitions = 3;

host::Image noiseImage(int side) {
    host::Image image(side, side, 3);
    uint32_t x = 2463534242u;
    for (uint8_t& b : image.pixels) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

// Best of a few runs of the whole image, in seconds; negative when a run went wrong.
double timeRuns(const std::string& path, const host::Image& source) {
    std::string error;
    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(path, &error);
    if (!module) {
        printf("  %s\n", error.c_str());
        return -1;
    }
    double best = 1e30;
    for (int i = 0; i < kRepetitions; ++i) {
        host::ledger().clearCalls();
        host::FilterHost filterHost(*module);
        filterHost.setImage(source, filterCaseFlatImageNoSelection);
        const double start = seconds();
        const host::RunOutcome outcome = filterHost.run();
        const double elapsed = seconds() - start;
        if (outcome.result != noErr || !outcome.ended || !filterHost.violations.empty()) {
            printf("  %s: the run failed (result %d)\n", path.c_str(), outcome.result);
            return -1;
        }
        if (elapsed < best) best = elapsed;
    }
    return best;
}

}  // namespace

void runImageBenchmarks(const std::string& pluginDir, const std::string& nullModule, int side) {
    printf("Whole %dx%d RGB image through our host (best of %d runs), as a ratio to the same\n"
           "run of a module whose kernel does nothing:\n\n",
           side, side, kRepetitions);
    const host::Image source = noiseImage(side);
    const double idle = timeRuns(nullModule, source);
    if (idle <= 0) return;
    printf("%-14s %9.3f s\n", "empty kernel", idle);
    for (const char* name : {"Swapeye", "Lumafold", "Checkerveil", "Rowveil"}) {
        const double t = timeRuns(pluginDir + name + ".8bf", source);
        if (t <= 0) continue;
        printf("%-14s %9.3f s   ratio %.3f   (kernel share %.1f%%)\n", name, t, t / idle,
               100.0 * (t - idle) / t);
    }
    printf("\n");
}

}  // namespace bench
