// velloway-host run PLUGIN.8bf IN OUT [--rect X,Y,W,H] [--background RRGGBB]
//                  [--protect-transparency] [--timeout SECONDS] [--trace FILE]
// Applies one filter to one picture the way a host does: property list first, then the run.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>

#include "batch_options.h"
#include "call_trace.h"
#include "commands.h"
#include "file_access.h"
#include "file_identity.h"
#include "filter_cases.h"
#include "filter_steps.h"
#include "interrupts.h"
#include "one_picture.h"
#include "progress_line.h"
#include "run_options.h"
#include "system_text.h"

namespace cli {

namespace {

// The names the run is given: no device, no name Windows would change, and no output that
// would overwrite an input or a file of another name.
bool checkFiles(const RunOptions& options, std::string* error) {
    const std::string* names[] = {&options.plugin, &options.input, &options.output, &options.trace};
    if (std::any_of(std::begin(names), std::end(names), [error](const std::string* path) {
            return !path->empty() && !checkUsableName(*path, error);
        }))
        return false;
    const std::string reread = "; the input is never overwritten, choose another output name";
    if (sameFile(options.input, options.output)) {
        *error = options.output + ": is the input picture" + reread;
        return false;
    }
    if (sameFile(options.plugin, options.output)) {
        *error = options.output + ": is the plug-in" + reread;
        return false;
    }
    // What the run writes has exactly the name typed, or no other file is touched.
    if (!checkSpelledExactly(options.output, error) ||
        (!options.trace.empty() && !checkSpelledExactly(options.trace, error)))
        return false;
    if (options.trace.empty()) return true;
    const std::string* others[] = {&options.plugin, &options.input, &options.output};
    const auto clash =
        std::find_if(std::begin(others), std::end(others),
                     [&options](const std::string* other) { return sameFile(options.trace, *other); });
    if (clash == std::end(others)) return true;
    *error = options.trace + ": the trace would overwrite " + **clash + "; choose another name";
    return false;
}

// The folders the run will write in, before any work is done.
bool checkWritableOutputs(const RunOptions& options, std::string* error) {
    return checkWritable(options.output, error) &&
           (options.trace.empty() || checkWritable(options.trace, error));
}

// The trace holds whatever calls were made, also for a run that failed: that is when it helps.
bool writeTrace(const RunOptions& options, const std::string& name, int32_t width, int32_t height,
                const Layout& layout, std::string* error) {
    const std::string heading =
        "velloway-host trace: " + name + " (" + options.plugin + ") on " + options.input + ", " +
        std::to_string(width) + "x" + std::to_string(height) + " " + imageModeName(layout.imageMode) +
        ", filter case " + std::to_string(layout.filterCase) +
        "\nevery call the module made to the host, in order: call(arguments) -> result";
    const std::string text = traceText(heading, host::ledger().calls());
    Uninterrupted whole;
    return replaceFile(options.trace, text.data(), text.size(), error);
}

}  // namespace

int runCommand(const std::vector<std::string>& args) {
    if (isBatchRun(args)) return batchCommand(args);
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, &options, &error)) return report(kExitUsage, error);
    if (!checkFiles(options, &error)) return report(kExitUsage, error);
    if (!checkWritableOutputs(options, &error)) return report(kExitFailed, error);

    PropertyList properties;
    if (!readHostableProperties(options.plugin, &properties, &error)) return report(kExitFailed, error);
    const std::string name = displayText(properties.name);
    pictures::Format outputFormat;
    if (!pictures::formatForPath(options.output, &outputFormat, &error)) return report(kExitUsage, error);

    // A stop that ends the program at once tells what became of the output as it stands then.
    std::atomic<int> written{0};
    const std::string output = options.output;
    sayOnStopAtOnce([name, output, &written](const std::string& how) {
        if (written.load() != 0) return name + ": " + how + ", after " + output + " was written whole";
        const bool existed = GetFileAttributesW(host::widen(output).c_str()) != INVALID_FILE_ATTRIBUTES;
        return name + ": " + how + "; nothing written, " + output +
               (existed ? " left as it was" : " not made");
    });
    cancelOnInterrupt();

    ProgressLine line(name);
    std::unique_ptr<host::PluginModule> module;
    PictureJob job;
    job.options = &options;
    job.properties = &properties;
    job.name = name;
    job.input = options.input;
    job.output = options.output;
    job.format = outputFormat;
    job.cancellable = true;
    job.written = &written;
    job.module = [&module, &options](std::string* why) -> const host::PluginModule* {
        module = host::PluginModule::load(options.plugin, why);
        return module.get();
    };
    PictureListener listener;
    listener.stage = [&](PictureStage stage, bool entering) {
        if (!entering) return;
        if (stage == PictureStage::Reading) line.stage("reading " + options.input);
        if (stage == PictureStage::Filtering) line.update(0, 1);
        if (stage == PictureStage::Writing) line.stage("writing " + options.output);
    };
    listener.note = [&line](const std::string& text) {
        line.end();
        fprintf(stderr, "%s\n", text.c_str());
    };
    listener.progress = [&line](int32_t done, int32_t total) { line.update(done, total); };
    listener.ran = [&](int32_t width, int32_t height, const Layout& layout, std::string* why) {
        return options.trace.empty() || writeTrace(options, name, width, height, layout, why);
    };
    const PictureResult result = filterOnePicture(job, listener);
    line.end();
    if (result.code != kExitOk) return report(result.code, result.message);
    printf("%s\n", result.wrote.c_str());
    return kExitOk;
}

}  // namespace cli
