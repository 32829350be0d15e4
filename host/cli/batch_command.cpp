// velloway-host run PLUGIN.8bf IN... --out-dir DIR [--format png|jpeg|bmp|tga] [--jobs N]
//                  [--rect X,Y,W,H] [--background RRGGBB] [--protect-transparency]
//                  [--timeout SECONDS] [--host NAME]
// Many pictures, filtered in worker processes (batch_worker.cpp), as many as --jobs: each loads
// the module once and streams its pictures one at a time from their files to their outputs, as
// the one-picture form does, so that the module is called as a host calls it, one call at a
// time, while the pictures are filtered at once and only their rows under way are held. This
// process hands the pictures out, draws one progress line for all and ends with the summary. A
// picture that fails is one line and the rest go on; a worker that ends at once (the module
// crashed or overran its time) stops the batch, as it would end a one-picture run.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <windows.h>

#include <condition_variable>
#include <deque>

#include "batch_names.h"
#include "batch_options.h"
#include "batch_worker.h"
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
#include "worker_process.h"

namespace cli {

namespace {

// One line for the whole batch: pictures done out of all, and how many are in each stage.
class BatchProgress {
public:
    BatchProgress(const std::string& name, size_t total) : line_(name), total_(total) {}

    void enter(PictureStage stage) { change(stage, +1); }
    void leave(PictureStage stage) { change(stage, -1); }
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
    void change(PictureStage stage, int by) {
        std::lock_guard<std::mutex> hold(lock_);
        at_[int(stage)] += by;
        if (by > 0) show();
    }
    void show() {
        line_.stage(std::to_string(done_) + " of " + std::to_string(total_) + " pictures done" +
                    (failed_ ? ", " + std::to_string(failed_) + " failed" : std::string()) + "; " +
                    std::to_string(at_[int(PictureStage::Reading)]) + " reading, " +
                    std::to_string(at_[int(PictureStage::Filtering)]) + " filtering, " +
                    std::to_string(at_[int(PictureStage::Writing)]) + " writing");
    }

    std::mutex lock_;
    ProgressLine line_;
    size_t total_, done_ = 0, failed_ = 0;
    int at_[3] = {0, 0, 0};  // pictures in each PictureStage
};

// What the workers say, as one queue the batch's own thread reads: each worker's output is
// read on a thread of its own, so that no worker ever waits for the console.
struct Heard {
    size_t worker;
    std::vector<std::string> fields;  // empty: the worker has ended
};

class Mailbox {
public:
    void post(Heard heard) {
        std::lock_guard<std::mutex> hold(lock_);
        heard_.push_back(std::move(heard));
        arrived_.notify_one();
    }
    Heard take() {
        std::unique_lock<std::mutex> hold(lock_);
        arrived_.wait(hold, [this] { return !heard_.empty(); });
        Heard next = std::move(heard_.front());
        heard_.pop_front();
        return next;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<Heard> heard_;
};

struct Batch;

// A worker's threads are the system's own, whose handles tell when each has wholly ended: all
// the worker said has then been read, and the program may end (Wine can fault in a thread still
// on its way out).
struct Worker {
    ~Worker() {
        for (HANDLE thread : {listener, lastWordsReader})
            if (thread) CloseHandle(thread);
    }
    WorkerProcess process;
    Batch* batch = nullptr;
    size_t index = 0;
    HANDLE listener = nullptr, lastWordsReader = nullptr;  // its threads
    std::string lastWords;                                 // what it said on its standard error
    long picture = -1;                                     // the picture it is filtering
    bool toldToEnd = false;                                // it was told "end" or "stop"
};

struct Batch {
    Batch(const BatchOptions& o, const std::vector<BatchOutput>& out, const std::string& n, BatchProgress& p)
        : options(o), outputs(out), name(n), progress(p) {}
    const BatchOptions& options;
    const std::vector<BatchOutput>& outputs;
    const std::string& name;
    BatchProgress& progress;
    std::vector<std::unique_ptr<Worker>> workers;
    Mailbox mailbox;
    std::atomic<int> written{0};  // outputs renamed over their targets
    std::atomic<bool> stopping{false};
    size_t next = 0, failed = 0;
};

DWORD WINAPI listen(void* context) {
    Worker* worker = static_cast<Worker*>(context);
    Batch* batch = worker->batch;
    const size_t index = worker->index;
    LineReader reader(worker->process.output());
    std::string line;
    while (reader.next(&line)) {
        std::vector<std::string> fields = splitFields(line);
        // Counted here: a stop at once tells how many are written once every worker has ended.
        if (fields[0] == "saved") ++batch->written;
        batch->mailbox.post({index, std::move(fields)});
    }
    batch->mailbox.post({index, {}});
    return 0;
}

DWORD WINAPI readLastWords(void* context) {
    Worker* worker = static_cast<Worker*>(context);
    LineReader reader(worker->process.errors());
    std::string line;
    while (reader.next(&line)) worker->lastWords = line;  // the last line is the one that tells
    return 0;
}

void waitFor(HANDLE thread) {
    if (thread) WaitForSingleObject(thread, INFINITE);
}

// Tells every worker still at work to end at once, and waits until each has ended and all it
// said is read.
void stopWorkers(Batch& batch) {
    batch.stopping = true;
    for (const auto& worker : batch.workers) worker->process.input().send({"stop"});
    for (const auto& worker : batch.workers) {
        waitFor(worker->listener);
        waitFor(worker->lastWordsReader);
    }
}

// The next picture for a worker that is ready, or the end.
void handOut(Batch& batch, Worker& worker) {
    if (batch.stopping || batch.next == batch.options.inputs.size()) {
        worker.toldToEnd = true;
        worker.process.input().send({"end"});
        return;
    }
    const size_t i = batch.next++;
    worker.picture = long(i);
    worker.process.input().send({"picture", std::to_string(i), std::to_string(int(batch.outputs[i].format)),
                                 batch.options.inputs[i], batch.outputs[i].path});
}

// A picture that failed: one line, which names it.
void pictureFailed(Batch& batch, Worker& worker, const std::string& message) {
    ++batch.failed;
    const std::string& input = batch.options.inputs[size_t(worker.picture)];
    const std::string& output = batch.outputs[size_t(worker.picture)].path;
    const bool named = message.compare(0, input.size() + 2, input + ": ") == 0 ||
                       message.compare(0, output.size() + 2, output + ": ") == 0;
    batch.progress.failedOne("velloway-host: " + (named ? "" : input + ": ") + message);
    worker.picture = -1;
}

// Runs the workers' pictures to the end. Returns the line the batch ends with when a worker
// ended at once (a crash, a call past its time limit), empty when none did.
std::string runWorkers(Batch& batch) {
    std::string ended;
    size_t running = batch.workers.size();
    while (running) {
        Heard heard = batch.mailbox.take();
        Worker& worker = *batch.workers[heard.worker];
        const std::vector<std::string>& f = heard.fields;
        if (f.empty()) {
            --running;
            WaitForSingleObject(worker.process.process(), INFINITE);
            waitFor(worker.lastWordsReader);
            const DWORD code = worker.process.exitCode();
            if (batch.stopping || (worker.toldToEnd && code == kExitOk)) continue;
            // The worker ended as a user's stop ends it (a Ctrl-C of its own, where one reaches
            // it): the batch stops as that stop says.
            if (code == kExitCancelled || code == kExitTerminated || code == kExitHungUp)
                stopAsAsked(int(code));
            ended = worker.lastWords.empty()
                        ? "velloway-host: a worker process of the batch ended with exit code " +
                              std::to_string(code) + "; the batch is stopped"
                        : worker.lastWords;
            stopWorkers(batch);
            continue;
        }
        const std::string& what = f[0];
        PictureStage stage;
        if (what == "ready") {
            handOut(batch, worker);
        } else if (what == "stage" && f.size() == 3 && stageNamed(f[1], &stage)) {
            if (f[2] == "1")
                batch.progress.enter(stage);
            else
                batch.progress.leave(stage);
        } else if (what == "note" && f.size() == 2) {
            batch.progress.say(stderr, f[1]);
        } else if (what == "wrote" && f.size() == 2) {
            batch.progress.say(stdout, f[1]);
            batch.progress.done();
            worker.picture = -1;
        } else if (what == "failed" && f.size() == 3 && worker.picture >= 0) {
            pictureFailed(batch, worker, f[2]);
        }
    }
    return ended;
}

// Starts `count` workers, each to load the module; false with the reason (those started are
// then listened to as the others).
bool startWorkers(Batch& batch, unsigned count, std::string* error) {
    // The workers share the processors: each writer compresses on its share of them, and some
    // more, so that a worker whose picture compresses slowly is not held to its share alone.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::vector<std::string> args =
        workerArguments(batch.options.run, std::max(2u, (2 * cores + count - 1) / count));
    batch.workers.reserve(count);  // never moved: each worker's threads hold it
    for (unsigned i = 0; i < count; ++i) {
        // A stop waits until the worker is started and on the list of those it tells to stop.
        Uninterrupted starting;
        std::unique_ptr<Worker> worker(new Worker);
        if (!worker->process.start(args, error)) return false;
        Worker* started = worker.get();
        batch.workers.push_back(std::move(worker));
        started->batch = &batch;
        started->index = batch.workers.size() - 1;
        started->listener = CreateThread(nullptr, 0, listen, started, 0, nullptr);
        started->lastWordsReader = CreateThread(nullptr, 0, readLastWords, started, 0, nullptr);
        if (!started->listener || !started->lastWordsReader) {
            *error = "could not start a thread to hear a worker process";
            return false;
        }
    }
    return true;
}

// As many pictures at once as there are processors; on the 32-bit host too, since each
// worker has an address space of its own for its one picture.
unsigned defaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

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
    // Loaded once here too, so that a module that cannot be loaded is told of once.
    if (!host::PluginModule::load(options.run.plugin, &error)) return report(kExitFailed, error);

    BatchProgress progress(name, options.inputs.size());
    Batch batch(options, outputs, name, progress);
    // A Ctrl-C ends the batch at once, but not in the middle of a file: every picture is either
    // written whole or not at all, and the line says how many were, once every worker has ended.
    const size_t total = options.inputs.size();
    const std::string outDir = options.outDir;
    sayOnStopAtOnce([total, outDir, &batch](const std::string& how) {
        stopWorkers(batch);
        return how + "; " + std::to_string(batch.written.load()) + " of " + std::to_string(total) +
               " picture(s) written to " + outDir + ", each whole, the rest not";
    });
    const unsigned jobs =
        unsigned(std::min<size_t>(options.jobs ? options.jobs : defaultJobs(), options.inputs.size()));
    if (!startWorkers(batch, jobs, &error)) {
        stopWorkers(batch);
        return report(kExitFailed, error);
    }
    const std::string ended = runWorkers(batch);
    for (const auto& worker : batch.workers) waitFor(worker->listener);
    progress.end();
    // A stop at once under way ends the program with its own line.
    if (interrupted()) Sleep(INFINITE);
    const auto console = holdConsole();
    if (!ended.empty()) {
        fprintf(stderr, "%s, %d picture(s) written whole\n", ended.c_str(), batch.written.load());
        fflush(stderr);
        return kExitFailed;
    }
    const size_t failed = batch.failed;
    fflush(stderr);  // the progress lines before the summary, which is last
    printf("%s: %zu of %zu picture(s) written to %s%s\n", name.c_str(), total - failed, total,
           options.outDir.c_str(), failed ? (", " + std::to_string(failed) + " failed").c_str() : "");
    return failed ? kExitFailed : kExitOk;
}

}  // namespace cli
