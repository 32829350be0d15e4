// velloway-host run PLUGIN.8bf IN... --out-dir DIR [--format png|jpeg|bmp|tga] [--jobs N]
//                  [--rect X,Y,W,H] [--background RRGGBB] [--protect-transparency]
//                  [--timeout SECONDS] [--host NAME]
// Many pictures with one load of the module. Pictures are read and written on several threads;
// the module is called as a host calls it, one call at a time: the runs take turns, each with a
// FilterHost (records, handles, buffers) of its own and the call ledger and the memory hooks'
// findings cleared before it. A picture that fails is one line and the rest go on.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "batch_names.h"
#include "batch_options.h"
#include "call_trace.h"
#include "commands.h"
#include "filter_steps.h"
#include "host_profile.h"
#include "interrupts.h"
#include "memory_hooks.h"
#include "module_watch.h"
#include "plugin_module.h"
#include "progress_line.h"
#include "result_text.h"

namespace cli {

namespace {

const int32_t kMaxSide = 32767;

// One line for the whole batch: pictures done out of all, and how many are in each stage.
class BatchProgress {
public:
    BatchProgress(const std::string& name, size_t total) : line_(name), total_(total) {}

    enum Stage { kReading, kFiltering, kWriting, kStages };
    void enter(Stage stage) { change(stage, +1); }
    void leave(Stage stage) { change(stage, -1); }
    void done() {
        std::lock_guard<std::mutex> hold(lock_);
        ++done_;
        show();
    }
    // A message on a line of its own, the progress drawn again below it.
    void say(FILE* to, const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto console = holdConsole();
        line_.end();
        fprintf(to, "%s\n", text.c_str());
        fflush(to);
        show();
    }
    void end() {
        std::lock_guard<std::mutex> hold(lock_);
        line_.end();
    }

private:
    void change(Stage stage, int by) {
        std::lock_guard<std::mutex> hold(lock_);
        at_[stage] += by;
        if (by > 0) show();
    }
    void show() {
        line_.stage(std::to_string(done_) + " of " + std::to_string(total_) + " pictures done; " +
                    std::to_string(at_[kReading]) + " reading, " + std::to_string(at_[kFiltering]) +
                    " filtering, " + std::to_string(at_[kWriting]) + " writing");
    }

    std::mutex lock_;
    ProgressLine line_;
    size_t total_, done_ = 0;
    int at_[kStages] = {0, 0, 0};
};

struct Batch {
    Batch(const BatchOptions& o, const std::vector<BatchOutput>& out, const PropertyList& p,
          const std::string& n, const host::PluginModule& m, BatchProgress& progressLine)
        : options(o), outputs(out), properties(p), name(n), module(m), progress(progressLine) {}
    const BatchOptions& options;
    const std::vector<BatchOutput>& outputs;
    const PropertyList& properties;
    const std::string& name;
    const host::PluginModule& module;
    BatchProgress& progress;
    std::mutex moduleTurn;  // the module is called one run at a time
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
};

// Filters the picture in place; false with the reason. Holds the module's turn throughout.
bool filterInTurn(Batch& batch, Picture* picture, const Layout& layout, std::string* error) {
    const RunOptions& options = batch.options.run;
    std::lock_guard<std::mutex> turn(batch.moduleTurn);
    host::ledger().clearCalls();
    host::MemoryHooks::misuse().clear();
    host::FilterHost filterHost(batch.module, *host::findHostProfile(options.hostProfile));
    handPicture(&filterHost, picture, layout, options);
    host::RunOutcome outcome;
    {
        ModuleWatch watch(batch.name, filterHost);
        watch.run([&] { outcome = filterHost.run(); }, options.timeoutSeconds, "the batch is stopped");
    }
    const std::string wrong = misbehaviour(filterHost);
    if (!wrong.empty())
        *error = batch.name + " misbehaved: " + wrong + "; not written";
    else if (outcome.result != noErr)
        *error = batch.name + " stopped with result " + describeResult(outcome.result) + "; not written";
    else if (!outcome.ended)
        *error = batch.name + " did not end its run; not written";
    else
        takeBack(&filterHost.image(), picture);
    return outcome.result == noErr && outcome.ended && wrong.empty();
}

// One picture from its file to its output; false with the reason, which names the file.
bool onePicture(Batch& batch, size_t index, std::string* error) {
    const RunOptions& options = batch.options.run;
    const std::string& input = batch.options.inputs[index];
    const BatchOutput& output = batch.outputs[index];
    Picture picture;
    pictures::PictureInfo info;
    batch.progress.enter(BatchProgress::kReading);
    const bool read = loadPicture(input, kMaxSide, &picture, &info, error);
    batch.progress.leave(BatchProgress::kReading);
    if (!read) return false;
    const std::string reduced = pictures::reductionNote(picture.planes, info, output.format);
    if (!reduced.empty()) batch.progress.say(stderr, "velloway-host: note: " + output.path + ": " + reduced);
    if (options.hasRect && !rectFits(options.rect, picture.width, picture.height, error)) {
        *error = input + ": " + *error;
        return false;
    }
    const Layout layout = chooseLayout(picture.planes, options.hasRect, options.protectTransparency);
    const bool hasAlpha = picture.planes == 2 || picture.planes == 4;
    if (declines(batch.properties, batch.name, layout, hasAlpha, error)) {
        *error = input + ": " + *error;
        return false;
    }
    batch.progress.enter(BatchProgress::kFiltering);
    const bool filtered = filterInTurn(batch, &picture, layout, error);
    batch.progress.leave(BatchProgress::kFiltering);
    if (!filtered) {
        *error = input + ": " + *error;
        return false;
    }
    batch.progress.enter(BatchProgress::kWriting);
    bool saved;
    {
        // A Ctrl-C ends the batch at once, but not in the middle of a file: every picture is
        // either written whole or not at all, and no temporary file is left.
        UninterruptedWrite whole;
        saved = savePicture(output.path, picture, info, output.format, error);
    }
    batch.progress.leave(BatchProgress::kWriting);
    if (!saved) return false;
    batch.progress.say(stdout, batch.name + ": wrote " + output.path + " (" + std::to_string(picture.width) +
                                   "x" + std::to_string(picture.height) + ", " +
                                   imageModeName(layout.imageMode) + (hasAlpha ? " with transparency" : "") +
                                   ", filter case " + std::to_string(layout.filterCase) + ")");
    return true;
}

void work(Batch& batch) {
    for (size_t i = batch.next++; i < batch.options.inputs.size(); i = batch.next++) {
        std::string error;
        if (!onePicture(batch, i, &error)) {
            ++batch.failed;
            batch.progress.say(stderr, "velloway-host: " + error);
        }
        batch.progress.done();
    }
}

// As many pictures at once as there are processors; the 32-bit host, whose 4 GiB hold only a
// few large pictures, at most two unless asked.
unsigned defaultJobs() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return sizeof(void*) == 4 ? std::min(cores, 2u) : cores;
}

}  // namespace

int batchCommand(const std::vector<std::string>& args) {
    BatchOptions options;
    std::vector<BatchOutput> outputs;
    std::string error;
    if (!parseBatchOptions(args, &options, &error) || !batchOutputs(options, &outputs, &error))
        return report(kExitUsage, error);
    if (!checkBatchFiles(options, outputs, &error)) return report(kExitUsage, error);

    PropertyList properties;
    if (!readHostableProperties(options.run.plugin, &properties, &error)) return report(kExitFailed, error);
    const std::string name = displayText(properties.name);
    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(options.run.plugin, &error);
    if (!module) return report(kExitFailed, error);

    BatchProgress progress(name, options.inputs.size());
    Batch batch(options, outputs, properties, name, *module, progress);
    const unsigned jobs =
        unsigned(std::min<size_t>(options.jobs ? options.jobs : defaultJobs(), options.inputs.size()));
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work, std::ref(batch));
    work(batch);
    for (std::thread& t : workers) t.join();
    progress.end();

    const size_t failed = batch.failed, total = options.inputs.size();
    printf("%s: %zu of %zu picture(s) written to %s%s\n", name.c_str(), total - failed, total,
           options.outDir.c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
