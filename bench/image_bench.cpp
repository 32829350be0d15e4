/*
 * Measures what each module's kernel adds to a whole filter run, by setting every run between two
 * runs of a module with an empty kernel. runImageBenchmarks loads all modules, makes one noise
 * image they share, warms each module up and then takes turns through the rounds. timeRun gives
 * the seconds of one run, which collect per contender, while the excess over the neighbouring
 * empty runs collects separately. Medians and intervals are taken only after the last round, so no
 * sorting falls between the runs.
 */
#include "image_bench.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_clock.h"
#include "call_ledger.h"
#include "filter_host.h"
#include "plugin_module.h"

namespace bench {

namespace {

const int kRepetitions = 61;

// A xorshift generator with a fixed seed, so every benchmark sees the same pixels. The seed must
// not be zero, since the shifts and xors would then yield zero for ever.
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

// A failed run still leaves its negative time in times, so failed has to be checked before any
// figure is drawn from them.
struct Contender {
    std::string name;
    std::unique_ptr<host::PluginModule> module;
    std::vector<double> times;
    bool failed = false;
};

// The value below which a share q of the sorted times lies.
double quantile(std::vector<double> values, double q) {
    // Sorts its own copy, which leaves the caller's values in the order of the rounds. There must
    // be at least one value.
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: of 61 values, q = 0.5 gives index 30, the middle one, and q = 0
    // the smallest.
    return values[size_t(q * double(values.size() - 1) + 0.5)];
}

// The median of the values and the order statistics that bound it with 95% confidence
// (n / 2 -+ 1.96 sqrt(n) / 2 ranks from the middle), whatever the distribution.
struct MedianInterval {
    double low, median, high;
};
MedianInterval medianInterval(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // For 61 values half is about 7.65, so the bounds are indices 22 and 39 of the sorted values.
    // The clamps below matter for small counts, where the ranks would fall outside the vector.
    const double n = double(values.size()), half = 0.98 * std::sqrt(n);
    const size_t low = size_t(std::max(0.0, std::floor(n / 2 - half)));
    const size_t high = std::min(values.size() - 1, size_t(std::ceil(n / 2 + half)));
    return {values[low], quantile(values, 0.5), values[high]};
}

// One whole run of the image, in seconds, from Parameters to Finish; negative when it failed.
double timeRun(const host::PluginModule& module, const host::Image& source) {
    host::ledger().clearCalls();
    host::FilterHost filterHost(module);
    filterHost.setImage(source, filterCaseFlatImageNoSelection);
    // The host and its image are set up before the clock starts, so only run() is timed.
    const double start = seconds();
    const host::RunOutcome outcome = filterHost.run();
    const double elapsed = seconds() - start;
    if (outcome.result != noErr || !outcome.ended || !filterHost.violations.empty()) return -1;
    return elapsed;
}

}  // namespace

void runImageBenchmarks(const std::string& pluginDir, const std::string& nullModule, int side) {
    printf(
        "Whole %dx%d RGB image through our host, Parameters to Finish: %d rounds in which every module\n"
        "runs once, taking turns, each between two runs of a module whose kernel does nothing. A\n"
        "module's kernel time is its run minus the mean of those two, per row: the median over the\n"
        "rounds and the interval that holds it with 95%% confidence. Two modules whose intervals do\n"
        "not meet are told apart.\n\n",
        side, side, kRepetitions);
    std::vector<Contender> contenders;
    contenders.push_back({"empty kernel", nullptr, {}});
    for (const char* name : {VELLOWAY_MODULE_NAMES}) contenders.push_back({name, nullptr, {}});
    for (Contender& c : contenders) {
        // The name is appended directly, so pluginDir must end with its separator. One module that
        // fails to load ends the whole image part.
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
    // empty, the first module, empty, the second, ..., empty, the last, and one more empty run.
    std::vector<std::vector<double>> extra(contenders.size());  // microseconds a row beyond empty
    // Each empty run serves twice, as the one after a module and the one before the next, so a
    // round costs one empty run per module and slow drift of the machine largely cancels.
    double before = timeRun(*contenders[0].module, source);
    contenders[0].times.push_back(before);
    for (int i = 0; i < kRepetitions; ++i)
        for (size_t m = 1; m < contenders.size(); ++m) {
            Contender& c = contenders[m];
            const double t = timeRun(*c.module, source);
            const double after = timeRun(*contenders[0].module, source);
            if (t < 0) c.failed = true;
            if (after < 0) contenders[0].failed = true;
            c.times.push_back(t);
            contenders[0].times.push_back(after);
            // The image has side rows. With t = 0.120 s between empty runs of 0.100 and 0.104 s at
            // side 8192, the excess is 0.018 s, or about 2.197 us a row. Noise can make it
            // negative.
            extra[m].push_back(1e6 * (t - (before + after) / 2) / side);
            before = after;
        }
    if (contenders[0].failed) {
        printf("the empty kernel's run failed\n");
        return;
    }
    const double idle = quantile(contenders[0].times, 0.5);
    printf("%-14s %9s %9s %9s   %s\n", "module", "best", "median", "ratio",
           "kernel per row, median [95% interval]");
    for (const Contender& c : contenders) {
        if (c.failed) {
            printf("%-14s the run failed\n", c.name.c_str());
            continue;
        }
        const double median = quantile(c.times, 0.5);
        // extra[0] is never filled, so the empty kernel gets zeros here instead of an interval
        // over no values.
        const MedianInterval kernel =
            &c == &contenders[0] ? MedianInterval{0, 0, 0} : medianInterval(extra[&c - &contenders[0]]);
        // The ratio compares whole runs, host and framework included, so it understates the
        // difference between kernels; the last columns isolate it.
        printf("%-14s %6.2f ms %6.2f ms %9.3f   %6.3f us [%.3f, %.3f]\n", c.name.c_str(),
               1e3 * quantile(c.times, 0), 1e3 * median, median / idle, kernel.median, kernel.low,
               kernel.high);
    }
    printf("\n");
}

}  // namespace bench
