// velloway-host run PLUGIN.8bf IN OUT [--rect X,Y,W,H] [--background RRGGBB]
//                  [--protect-transparency] [--timeout SECONDS] [--trace FILE]
// Applies one filter to one picture the way a host does: property list first, then the run.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "batch_options.h"
#include "call_trace.h"
#include "commands.h"
#include "file_access.h"
#include "file_identity.h"
#include "filter_cases.h"
#include "filter_host.h"
#include "filter_steps.h"
#include "interrupts.h"
#include "memory_hooks.h"
#include "module_file.h"
#include "module_watch.h"
#include "picture_flow.h"
#include "picture_io.h"
#include "progress_line.h"
#include "result_text.h"
#include "run_options.h"
#include "system_text.h"

namespace cli {

namespace {

// The filter interface counts pixels in 16-bit coordinates.
const int32_t kMaxSide = 32767;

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
bool writeTrace(const RunOptions& options, const std::string& name, const Picture& picture,
                const Layout& layout, std::string* error) {
    const std::string heading =
        "velloway-host trace: " + name + " (" + options.plugin + ") on " + options.input + ", " +
        std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " +
        imageModeName(layout.imageMode) + ", filter case " + std::to_string(layout.filterCase) +
        "\nevery call the module made to the host, in order: call(arguments) -> result";
    const std::string text = traceText(heading, host::ledger().calls());
    UninterruptedWrite whole;
    return replaceFile(options.trace, text.data(), text.size(), error);
}

// The one line a cancelled run ends with, with what the module made of the cancel when it ran
// (`outcome` null before); the output is left as it was.
int reportCancelled(const std::string& name, const RunOptions& options, const host::RunOutcome* outcome) {
    std::string how;
    if (outcome && outcome->result != noErr)
        how = ", the module stopped with " + describeResult(outcome->result);
    else if (outcome)
        how = ", the module ran to its end";
    const bool existed = GetFileAttributesW(host::widen(options.output).c_str()) != INVALID_FILE_ATTRIBUTES;
    return report(kExitCancelled, name + ": cancelled (Ctrl-C)" + how + "; nothing written, " +
                                      options.output + (existed ? " left as it was" : " not made"));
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
    cancelOnInterrupt(name + ": stopped at once (a second Ctrl-C); nothing written");

    pictures::Format outputFormat;
    if (!pictures::formatForPath(options.output, &outputFormat, &error)) return report(kExitUsage, error);

    ProgressLine line(name);
    // Every way out after this ends the progress line before its message.
    auto stop = [&line](int code, const std::string& why) {
        line.end();
        return report(code, why);
    };
    line.stage("reading " + options.input);
    // The picture flows through the run row by row where its formats allow and the filter is
    // handed every plane; otherwise it is read whole, filtered, then written.
    PictureFlow flow;
    Picture picture;
    pictures::PictureInfo info;
    error.clear();
    bool streamed = pictures::writesRows(outputFormat) && flow.open(options.input, kMaxSide, &error);
    if (!error.empty()) return stop(kExitFailed, error);
    if (streamed) {
        const Layout planned = chooseLayout(flow.planes(), options.hasRect, options.protectTransparency);
        streamed = planned.planesHanded == flow.planes();
        if (!streamed) flow.close();
    }
    if (streamed) {
        picture.width = flow.width();
        picture.height = flow.height();
        picture.planes = flow.planes();
        info = flow.info();
    } else if (!loadPicture(options.input, kMaxSide, &picture, &info, &error)) {
        return stop(kExitFailed, error);
    }
    const std::string reduced = pictures::reductionNote(picture.planes, info, outputFormat);
    if (!reduced.empty()) {
        line.end();
        fprintf(stderr, "velloway-host: note: %s: %s\n", options.output.c_str(), reduced.c_str());
    }
    if (options.hasRect && !rectFits(options.rect, picture.width, picture.height, &error))
        return stop(kExitUsage, error);

    const Layout layout = chooseLayout(picture.planes, options.hasRect, options.protectTransparency);
    const bool hasAlpha = picture.planes == 2 || picture.planes == 4;
    if (declines(properties, name, layout, hasAlpha, &error)) return stop(kExitDeclined, error);
    if (interrupted()) {
        line.end();
        return reportCancelled(name, options, nullptr);
    }

    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(options.plugin, &error);
    if (!module) return stop(kExitFailed, error);

    host::FilterHost filterHost(*module, *host::findHostProfile(options.hostProfile));
    handPicture(&filterHost, &picture, layout, options);
    if (streamed) {
        if (!flow.startOutput(options.output, outputFormat, &error)) return stop(kExitFailed, error);
        filterHost.streamRows(&flow);
    }

    line.update(0, 1);
    filterHost.onProgress = [&line](int32 done, int32 total) { line.update(done, total); };
    // A picture that turns out damaged part-way is cancelled as the user would cancel it.
    filterHost.userCancelled = [&flow] { return interrupted() || flow.failed(); };
    host::RunOutcome outcome;
    {
        ModuleWatch watch(name, filterHost);
        watch.run([&] { outcome = filterHost.run(); }, options.timeoutSeconds, "nothing written");
    }
    filterHost.onProgress = nullptr;
    const std::string wrong = misbehaviour(filterHost);
    const bool good = outcome.result == noErr && outcome.ended && wrong.empty();
    if (good && !flow.failed()) line.update(1, 1);
    if (!options.trace.empty() && !writeTrace(options, name, picture, layout, &error)) {
        flow.discard();
        return stop(kExitFailed, error);
    }
    // Whatever the module made of the cancel (a module may not look, a host profile may offer no
    // abort callback), the user's cancel stands.
    if (interrupted()) {
        flow.discard();
        line.end();
        return reportCancelled(name, options, &outcome);
    }
    if (flow.failed()) {
        flow.discard();
        return stop(kExitFailed, flow.failure());
    }
    if (!good) flow.discard();
    if (!wrong.empty()) return stop(kExitFailed, name + " misbehaved: " + wrong + "; nothing written");
    if (outcome.result != noErr)
        return stop(kExitFailed,
                    name + " stopped with result " + describeResult(outcome.result) + "; nothing written");
    if (!outcome.ended) return stop(kExitFailed, name + " did not end its run; nothing written");

    line.stage("writing " + options.output);
    bool saved;
    {
        UninterruptedWrite whole;  // once writing has begun, the run completes
        if (streamed) {
            saved = flow.finish(&error);
        } else {
            takeBack(&filterHost.image(), &picture);
            saved = savePicture(options.output, picture, info, outputFormat, &error);
        }
    }
    line.end();
    if (!saved) return report(kExitFailed, error);
    printf("%s: wrote %s (%dx%d, %s%s, filter case %d)\n", name.c_str(), options.output.c_str(),
           picture.width, picture.height, imageModeName(layout.imageMode),
           hasAlpha ? " with transparency" : "", layout.filterCase);
    return kExitOk;
}

}  // namespace cli
