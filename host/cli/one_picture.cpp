#include "one_picture.h"

#include <windows.h>

#include <algorithm>
#include <memory>

#include "call_ledger.h"
#include "commands.h"
#include "filter_steps.h"
#include "interrupts.h"
#include "memory_hooks.h"
#include "module_watch.h"
#include "result_text.h"
#include "system_text.h"

namespace cli {

namespace {

// What a stop leaves of the output, which nothing has been written to.
std::string untouched(const std::string& output) {
    const bool existed = GetFileAttributesW(host::widen(output).c_str()) != INVALID_FILE_ATTRIBUTES;
    return "nothing written, " + output + (existed ? " left as it was" : " not made");
}

// The one line a cancelled run ends with, with what the module made of the cancel when it ran
// (`outcome` null before).
std::string cancelled(const PictureJob& job, const host::RunOutcome* outcome) {
    std::string how;
    if (outcome && outcome->result != noErr)
        how = ", the module stopped with " + describeResult(outcome->result);
    else if (outcome)
        how = ", the module ran to its end";
    return job.name + ": " + interruptText() + how + "; " + untouched(job.output);
}

}  // namespace

PictureResult filterOnePicture(const PictureJob& job, const PictureListener& listener) {
    const RunOptions& options = *job.options;
    PictureResult result;
    auto failWith = [&result](int code, const std::string& why) {
        result.code = code;
        result.message = why;
        return result;
    };
    auto stage = [&listener](PictureStage s, bool entering) {
        if (listener.stage) listener.stage(s, entering);
    };
    std::string error;

    stage(PictureStage::Reading, true);
    PictureFlow flow;
    const bool opened = flow.open(job.input, &error);
    stage(PictureStage::Reading, false);
    if (!opened) return failWith(kExitFailed, error);
    result.width = flow.width();
    result.height = flow.height();
    const int32_t planes = flow.planes();
    const std::string reduced = pictures::reductionNote(planes, flow.info(), job.format);
    if (!reduced.empty() && listener.note)
        listener.note("velloway-host: note: " + job.output + ": " + reduced);
    if (options.hasRect && !rectFits(options.rect, flow.width(), flow.height(), &error))
        return failWith(kExitUsage, job.input + ": " + error);
    const Layout layout = chooseLayout(planes, options.hasRect, options.protectTransparency);
    const bool hasAlpha = planes == 2 || planes == 4;
    if (declines(*job.properties, job.name, layout, hasAlpha, &error))
        return failWith(kExitDeclined, job.input + ": " + error);
    if (job.cancellable && interrupted()) return failWith(interruptExitCode(), cancelled(job, nullptr));
    const host::PluginModule* module = job.module(&error);
    if (!module) return failWith(kExitFailed, error);

    flow.handPlanes(layout.planesHanded);
    // A filter of colours (one that declines a layer's transparency, as Swapeye and Lumafold
    // do) may take a grey picture and change nothing in it: the user is told why.
    const bool colourFilter = !job.properties->acceptsCase(filterCaseEditableTransparencyNoSelection) &&
                              !job.properties->acceptsCase(filterCaseEditableTransparencyWithSelection);
    const bool grey = layout.colourPlanes == 1 && colourFilter;
    if (grey) flow.watchForChanges();
    if (!flow.startOutput(job.output, job.format, &error)) return failWith(kExitFailed, error);
    flow.decodeAhead(job.aheadBytes);

    stage(PictureStage::Filtering, true);
    host::RunOutcome outcome;
    std::string wrong;
    bool traced = true;
    {
        host::ledger().clearCalls();
        host::MemoryHooks::misuse().clear();
        host::FilterHost filterHost(*module, *host::findHostProfile(options.hostProfile));
        handStream(&filterHost, &flow, flow.width(), flow.height(), layout, options);
        if (listener.progress) filterHost.onProgress = listener.progress;
        // The user's cancel only: a picture that cannot be read on is the host's failure to feed
        // the module, which advanceState answers with an error.
        filterHost.userCancelled = [] { return interrupted(); };
        {
            ModuleWatch watch(job.name, filterHost);
            watch.run([&] { outcome = filterHost.run(); }, options.timeoutSeconds, job.stopWords);
        }
        filterHost.onProgress = nullptr;
        wrong = misbehaviour(filterHost);
        traced = !listener.ran || listener.ran(flow.width(), flow.height(), layout, &error);
    }
    stage(PictureStage::Filtering, false);
    const bool good = outcome.result == noErr && outcome.ended && wrong.empty() && !flow.failed();
    if (good && listener.progress) listener.progress(1, 1);
    if (!traced) return failWith(kExitFailed, error);
    // Whatever the module made of the cancel (a module may not look, a host profile may offer no
    // abort callback), the user's cancel stands.
    if (job.cancellable && interrupted()) return failWith(interruptExitCode(), cancelled(job, &outcome));
    // The picture's own fault (damaged part-way, an output that cannot be written) is named as
    // such, whatever the module answered to the error it was given.
    if (flow.failed()) return failWith(kExitFailed, flow.failure());
    if (!wrong.empty())
        return failWith(kExitFailed, job.name + " misbehaved: " + wrong + "; nothing written");
    if (outcome.result != noErr)
        return failWith(kExitFailed, job.name + " stopped with result " + describeResult(outcome.result) +
                                         "; nothing written");
    if (!outcome.ended) return failWith(kExitFailed, job.name + " did not end its run; nothing written");
    if (grey && !flow.changedAny() && listener.note)
        listener.note("velloway-host: note: " + job.output + ": " + job.name +
                      " changed no pixel of this grey picture: it changes RGB pictures only");

    stage(PictureStage::Writing, true);
    bool saved;
    {
        Uninterrupted whole;  // once writing has begun, the picture is written whole
        saved = flow.finish(&error);
        if (saved && job.written) ++*job.written;
        if (saved && job.saved) job.saved();
    }
    stage(PictureStage::Writing, false);
    if (!saved) return failWith(kExitFailed, error);
    result.wrote = job.name + ": wrote " + job.output + " (" + std::to_string(flow.width()) + "x" +
                   std::to_string(flow.height()) + ", " + imageModeName(layout.imageMode) +
                   (hasAlpha ? " with transparency" : "") + ", filter case " +
                   std::to_string(layout.filterCase) + ")";
    return result;
}

}  // namespace cli
