#include "image_bench.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench_clock.h"
#include "call_ledger.h"
#include "filter_host.h"
#include "plugin_module.h"

namespace bench {

namespace {

const int kRepetitions = 41;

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
    std::vector<double> times;
    bool failed = false;
};

// The value below which a share q of the sorted times lies.
double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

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
    printf("Whole %dx%d RGB image through our host, Parameters to Finish: %d rounds in which every module\n"
           "runs once, taking turns. A module's kernel time is its run minus the run of a module whose\n"
           "kernel does nothing in the same round (median and quartiles over the rounds), per row.\n\n",
           side, side, kRepetitions);
    std::vector<Contender> contenders;
    contenders.push_back({"empty kernel", nullptr, {}});
    for (const char* name : {"Swapeye", "Lumafold", "Checkerveil", "Rowveil"}) contenders.push_back({name, nullptr, {}});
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
    // One run each first, unmeasured: the first run of a module pays for loading its pages.
    for (Contender& c : contenders) timeRun(*c.module, source);
    for (int i = 0; i < kRepetitions; ++i)
        for (Contender& c : contenders) {
            const double t = timeRun(*c.module, source);
            if (t < 0) c.failed = true;
            c.times.push_back(t);
        }
    if (contenders[0].failed) {
        printf("the empty kernel's run failed\n");
        return;
    }
    const double idle = quantile(contenders[0].times, 0.5);
    printf("%-14s %9s %9s %9s   %28s\n", "module", "best", "median", "ratio", "kernel per row: quartile, median, quartile");
    for (const Contender& c : contenders) {
        if (c.failed) {
            printf("%-14s the run failed\n", c.name.c_str());
            continue;
        }
        std::vector<double> extra;  // microseconds a row beyond the empty kernel's run of the round
        for (size_t i = 0; i < c.times.size(); ++i) extra.push_back(1e6 * (c.times[i] - contenders[0].times[i]) / side);
        const double median = quantile(c.times, 0.5);
        printf("%-14s %6.2f ms %6.2f ms %9.3f   %10.3f %8.3f %8.3f us\n", c.name.c_str(), 1e3 * quantile(c.times, 0),
               1e3 * median, median / idle, quantile(extra, 0.25), quantile(extra, 0.5), quantile(extra, 0.75));
    }
    printf("\n");
}

}  // namespace bench
