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
#include "one_picture.h"
#include "plugin_module.h"
#include "progress_line.h"
#include "result_text.h"

namespace cli {

namespace {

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
    // A picture that failed: its line, and it is counted apart from those done.
    void failedOne(const std::string& text) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto console = holdConsole();
        ++failed_;
        line_.end();
        fprintf(stderr, "%s\n", text.c_str());
        fflush(stderr);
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
        line_.stage(std::to_string(done_) + " of " + std::to_string(total_) + " pictures done" +
                    (failed_ ? ", " + std::to_string(failed_) + " failed" : std::string()) + "; " +
                    std::to_string(at_[kReading]) + " reading, " + std::to_string(at_[kFiltering]) +
                    " filtering, " + std::to_string(at_[kWriting]) + " writing");
    }

    std::mutex lock_;
    ProgressLine line_;
    size_t total_, done_ = 0, failed_ = 0;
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
    std::atomic<int> written{0};
    unsigned jobs = 1;  // the pictures under way at once
    // Pictures waiting for the module decode this much ahead between them: their decoding
    // overlaps the run under way. Raised to what the pictures under way need to decode whole
    // before their turn (the largest seen, once for each job), which keeps the run from waiting
    // on one thread's decoding; within a ceiling the 32-bit host's memory also holds.
    AheadBudget ahead{size_t(16) << 20, sizeof(void*) == 4 ? size_t(256) << 20 : size_t(1) << 30};
};

// One picture from its file to its output, as the one-picture form runs it.
void onePicture(Batch& batch, size_t index) {
    PictureJob job;
    job.options = &batch.options.run;
    job.properties = &batch.properties;
    job.name = batch.name;
    job.input = batch.options.inputs[index];
    job.output = batch.outputs[index].path;
    job.format = batch.outputs[index].format;
    job.module = [&batch](std::string*) { return &batch.module; };
    job.moduleTurn = &batch.moduleTurn;
    job.aheadBudget = &batch.ahead;
    job.sharingTurns = batch.jobs;
    job.written = &batch.written;
    PictureListener listener;
    listener.stage = [&batch](PictureStage stage, bool entering) {
        const BatchProgress::Stage at = stage == PictureStage::Reading     ? BatchProgress::kReading
                                        : stage == PictureStage::Filtering ? BatchProgress::kFiltering
                                                                           : BatchProgress::kWriting;
        if (entering)
            batch.progress.enter(at);
        else
            batch.progress.leave(at);
    };
    listener.note = [&batch](const std::string& text) { batch.progress.say(stderr, text); };
    const PictureResult result = filterOnePicture(job, listener);
    if (result.code == kExitOk) {
        batch.progress.say(stdout, result.wrote);
        batch.progress.done();
        return;
    }
    ++batch.failed;
    // Every line about the picture names it.
    const std::string& input = job.input;
    const bool named = result.message.compare(0, input.size() + 2, input + ": ") == 0 ||
                       result.message.compare(0, job.output.size() + 2, job.output + ": ") == 0;
    batch.progress.failedOne("velloway-host: " + (named ? "" : input + ": ") + result.message);
}

void work(Batch& batch) {
    for (size_t i = batch.next++; i < batch.options.inputs.size(); i = batch.next++) onePicture(batch, i);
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
    // A Ctrl-C ends the batch at once, but not in the middle of a file: every picture is either
    // written whole or not at all, and the line says how many were.
    const size_t total = options.inputs.size();
    const std::string outDir = options.outDir;
    std::atomic<int>& written = batch.written;
    sayOnStopAtOnce([total, outDir, &written](const std::string& how) {
        return how + "; " + std::to_string(written.load()) + " of " + std::to_string(total) +
               " picture(s) written to " + outDir + ", each whole, the rest not";
    });
    const unsigned jobs =
        unsigned(std::min<size_t>(options.jobs ? options.jobs : defaultJobs(), options.inputs.size()));
    batch.jobs = jobs;
    std::vector<std::thread> workers;
    for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work, std::ref(batch));
    work(batch);
    for (std::thread& t : workers) t.join();
    progress.end();

    const size_t failed = batch.failed;
    fflush(stderr);  // the progress lines before the summary, which is last
    printf("%s: %zu of %zu picture(s) written to %s%s\n", name.c_str(), total - failed, total,
           options.outDir.c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
