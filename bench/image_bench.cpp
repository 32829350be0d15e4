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

struct Contender {
    std::string name;
    std::unique_ptr<host::PluginModule> module;
    double best = 1e30;
    bool failed = false;
};

// One whole run of the image, in seconds, from Parameters to Finish; negative when it failed.
double timeRun(const host::PluginModule& module, const host::Image& source) {
    host::ledger().clearCalls();
    host::FilterHost filterHost(module);
    filterHost.setImage(source, filterCaseFlatImageNoSelection);
    const double start = seconds();
    const host::RunOutcome outcome = filterHost.run();
    const double elapsed = seconds() - start;
    if (outcome.result != noErr || !outcome.ended || !filterHost.violations.empty()) return -1;
    return elapsed;
}

}  // namespace

void runImageBenchmarks(const std::string& pluginDir, const std::string& nullModule, int side) {
    printf("Whole %dx%d RGB image through our host, Parameters to Finish (best of %d runs, the\n"
           "modules taking turns), as a ratio to the same run of a module whose kernel does nothing:\n\n",
           side, side, kRepetitions);
    std::vector<Contender> contenders;
    contenders.push_back({"empty kernel", nullptr});
    for (const char* name : {"Swapeye", "Lumafold", "Checkerveil", "Rowveil"}) contenders.push_back({name, nullptr});
    for (Contender& c : contenders) {
        const std::string path = c.name == "empty kernel" ? nullModule : pluginDir + c.name + ".8bf";
        std::string error;
        c.module = host::PluginModule::load(path, &error);
        if (!c.module) {
            printf("%s\n", error.c_str());
            return;
        }
    }
    const host::Image source = noiseImage(side);
    for (int i = 0; i < kRepetitions; ++i)
        for (Contender& c : contenders) {
            const double t = timeRun(*c.module, source);
            if (t < 0) c.failed = true;
            if (t >= 0 && t < c.best) c.best = t;
        }
    const double idle = contenders[0].best;
    for (const Contender& c : contenders) {
        if (c.failed) {
            printf("%-14s the run failed\n", c.name.c_str());
            continue;
        }
        printf("%-14s %8.3f s   ratio %.3f\n", c.name.c_str(), c.best, c.best / idle);
    }
    printf("\n");
}

}  // namespace bench
