// run MODULE.8bf: the module's filter runs on every picture kind, whole and in a selection at
// odd offsets, with the host's suites and without them; a cancelled run, failed runs, runs with
// the module loaded away from its preferred base, and a stack walk through the module's
// frames. Every run's pixels are checked against the formulas.
#include "console_line.h"
#include "filter_run.h"
#include "host_main.h"
#include "module_loading.h"

namespace {

// Rows long enough for the vector routines' blocks and their tails; enough of them that the
// abort poll, which comes every eighth row step, comes several times.
const int32_t kWidth = 67, kHeight = 41;
const Rect kWhole = {0, 0, kHeight, kWidth};
const Rect kSelection = {3, 5, 38, 60};  // odd top and left: the patterns follow the area, not the picture
// High bytes 200, 100, 50: unlike each other and unlike their low bytes.
const RGBColor kBackground = {0xC8A5, 0x6433, 0x32FF};

struct Shape {
    const char* name;
    int32_t planes;
    int16 imageMode;
    int16 wholeCase, selectionCase;
    int16 layerPlanes;
};

const Shape kShapes[] = {
    {"grey", 1, plugInModeGrayScale, filterCaseFlatImageNoSelection, filterCaseFlatImageWithSelection, 0},
    {"grey layer", 2, plugInModeGrayScale, filterCaseEditableTransparencyNoSelection,
     filterCaseEditableTransparencyWithSelection, 1},
    {"RGB", 3, plugInModeRGBColor, filterCaseFlatImageNoSelection, filterCaseFlatImageWithSelection, 0},
    {"RGB layer", 4, plugInModeRGBColor, filterCaseEditableTransparencyNoSelection,
     filterCaseEditableTransparencyWithSelection, 3},
};
const Shape& kGreyLayer = kShapes[1];
const Shape& kRgb = kShapes[2];
const Shape& kRgbLayer = kShapes[3];

// What a case expects of its run besides its pixels.
enum class Ending { Success, Cancelled, Failed };

struct Case {
    const char* name;
    const Shape* shape;
    bool selection;
    bool suites;
    Ending ending;
    RunSetup faults;  // the fault fields only
};

struct Tally {
    int cases;
    int failed;
};

// A failing case's line ends with the numbers that show the fault, when there are any.
void report(Tally& tally, const char* name, const char* problem, int numbers = 0, long long a = 0,
            long long b = 0) {
    ++tally.cases;
    if (!problem) {
        ConsoleLine() << "ok " << name;
        return;
    }
    ++tally.failed;
    ConsoleLine line;
    line << "FAIL " << name << ": " << problem;
    if (numbers > 0) line << " " << a;
    if (numbers > 1) line << ", " << b;
}

// Runs one case on a loaded module and reports it.
void runCase(Tally& tally, const LoadedModule& module, const testing_support::ModuleFacts& facts,
             const Case& c, const char* label) {
    Picture before = newPicture(kWidth, kHeight, c.shape->planes);
    Picture want = newPicture(kWidth, kHeight, c.shape->planes);
    if (!before.bytes || !want.bytes) return report(tally, label, "the host is out of memory");
    fillWithPattern(before);
    RunSetup setup = c.faults;
    setup.before = &before;
    setup.imageMode = c.shape->imageMode;
    setup.layout = {c.selection ? kSelection : kWhole,
                    c.selection ? c.shape->selectionCase : c.shape->wholeCase, c.shape->layerPlanes,
                    kBackground};
    setup.suites = c.suites;
    expectedPicture(facts, before, setup.layout, want);

    RunOutcome o;
    hostActivity = label;
    runFilter(module, setup, o);
    hostActivity = "between runs";
    const RowCount rows = o.after.bytes ? compareRows(before, want, o.after) : RowCount{0, 0, 0, 0};
    const int16 wanted[] = {noErr, userCanceledErr, memFullErr};
    const bool stopped = c.ending == Ending::Cancelled || c.ending == Ending::Failed;
    if (o.problem) {
        report(tally, label, o.problem);
    } else if (o.result != wanted[static_cast<int>(c.ending)]) {
        report(tally, label, "the run ended with the wrong result: got, wanted", 2, o.result,
               wanted[static_cast<int>(c.ending)]);
    } else if (!o.ended) {
        report(tally, label, "the module left a request standing at the end");
    } else if (rows.wrongRow >= 0) {
        report(tally, label, "a row is neither the original nor the formulas' (row, first wrong column):", 2,
               rows.wrongRow, rows.wrongColumn);
    } else if (c.ending == Ending::Success && rows.original > 0) {
        report(tally, label, "the run reported success but left rows unfiltered:", 1, rows.original);
    } else if (stopped && (rows.filtered == 0 || rows.original == 0)) {
        report(tally, label, "the run did not stop part of the way (rows filtered, left):", 2, rows.filtered,
               rows.original);
    } else if (setup.walkStack && o.walk.problem) {
        ConsoleLine line;
        line << "  stack walk: " << o.walk.frames << " frames, " << o.walk.moduleFrames
             << " in the module, ended at pc ";
        line.hex(o.walk.lastPc);
        report(tally, label, o.walk.problem);
    } else if (setup.walkStack && (!o.walk.walked || o.walk.moduleFrames == 0)) {
        report(tally, label, "the stack walk did not pass through the module's frames");
    } else {
        if (setup.walkStack)
            ConsoleLine() << "  stack walk: " << o.walk.frames << " frames, " << o.walk.moduleFrames
                          << " of them in the module, then the host's caller";
        report(tally, label, nullptr);
    }
    freeOutcome(o);
    freePicture(before);
    freePicture(want);
}

void label(char* out, const char* prefix, const Case& c) {
    const char* parts[] = {prefix, c.name ? c.name : c.shape->name, c.selection ? ", selection" : ", whole",
                           c.suites ? ", host suites" : ", Windows memory"};
    int n = 0;
    for (const char* part : parts)
        for (const char* p = part; *p && n < 120; ++p) out[n++] = *p;
    out[n] = '\0';
}

}  // namespace

int runCommand(const char* path) {
    const testing_support::ModuleFacts* facts = factsOfModuleFile(path);
    if (!facts) {
        ConsoleLine() << "FAIL " << path << ": no formula in module_facts.h, so its pixels cannot be checked";
        return 1;
    }
    Tally tally = {0, 0};
    char name[160];

    ModuleLoad load = loadModule(path, false);
    if (load.problem) {
        report(tally, "load", load.problem);
        return 1;
    }
    {
        ConsoleLine line;
        line << "loaded at ";
        line.hex(load.module.base) << (load.module.base == load.preferredBase ? ", its preferred base" : "");
    }
    for (const Shape& shape : kShapes)
        for (int selection = 0; selection < 2; ++selection)
            for (int suites = 1; suites >= 0; --suites) {
                const Case c = {nullptr, &shape, selection == 1, suites == 1, Ending::Success, {}};
                label(name, "", c);
                runCase(tally, load.module, *facts, c, name);
            }
    // Only RGB pixels show what every filter did, so the runs that stop part of the way are RGB.
    RunSetup cancel = {}, failAdvance = {}, refuse = {}, walk = {};
    cancel.cancelAtPoll = 2;  // at the second poll: about half-way
    failAdvance.failAdvanceAt = 12;
    refuse.failBuffersFrom = 4;  // the host refuses the fourth scratch buffer and all after it
    walk.walkStack = true;
    walk.askParameters = true;
    const Case special[] = {
        {"cancelled, RGB", &kRgb, true, true, Ending::Cancelled, cancel},
        {"cancelled, RGB", &kRgb, false, false, Ending::Cancelled, cancel},
        {"advanceState failing, RGB", &kRgb, false, true, Ending::Failed, failAdvance},
        {"advanceState failing, RGB", &kRgb, true, false, Ending::Failed, failAdvance},
        // The module takes Windows memory for what the host refuses, and still gives all back.
        {"scratch buffers refused from the fourth, RGB", &kRgb, true, true, Ending::Success, refuse},
        {"stack walk from a progress report, RGB", &kRgb, false, true, Ending::Success, walk},
    };
    for (const Case& c : special) {
        label(name, "", c);
        runCase(tally, load.module, *facts, c, name);
    }
    unloadModule(load);

    // The same pixels from a module the loader had to relocate.
    load = loadModule(path, true);
    if (load.problem) {
        report(tally, "relocated: load", load.problem);
    } else {
        {
            ConsoleLine line;
            line << "relocated to ";
            line.hex(load.module.base) << " from ";
            line.hex(load.preferredBase);
        }
        const Case relocated[] = {
            {nullptr, &kRgb, true, true, Ending::Success, {}},
            {nullptr, &kGreyLayer, false, false, Ending::Success, {}},
            {"stack walk, relocated, RGB layer", &kRgbLayer, true, true, Ending::Success, walk},
        };
        for (const Case& c : relocated) {
            label(name, "relocated: ", c);
            runCase(tally, load.module, *facts, c, name);
        }
    }
    unloadModule(load);
    ConsoleLine() << "done: " << tally.cases << " cases, " << tally.failed << " failed";
    return tally.failed ? 1 : 0;
}
