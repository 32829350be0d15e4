// velloway-host batch-worker REPORTS THREADS [run options] -- PLUGIN - -
// One worker process of the many-picture form: it loads the module once and filters the
// pictures the batch hands it, one at a time, as the one-picture form filters one. Each worker
// has its module to itself, so the batch's pictures are filtered at once, each streamed from
// its file to its output without waiting for another's turn; its writers compress on THREADS
// threads. Lines (worker_lines.h), on its standard input from the batch:
//   picture INDEX FORMAT IN OUT | end (no more) | stop (end at once)
// and to the batch through the pipe whose handle REPORTS is:
//   ready (for a picture) | stage reading|filtering|writing 1|0 | note TEXT |
//   saved (the output renamed over its target) | wrote TEXT | failed CODE TEXT
// A stop, or the batch gone (its end of the pipe closed before "end"), ends the worker as a
// Ctrl-C ends the batch: after the write under way, leaving nothing unfinished.
#include <stdlib.h>
#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "batch_worker.h"
#include "commands.h"
#include "filter_steps.h"
#include "interrupts.h"
#include "one_picture.h"
#include "picture_codec.h"
#include "plugin_module.h"
#include "result_text.h"
#include "worker_lines.h"

namespace cli {

namespace {

struct Orders {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::vector<std::string>> pictures;
    bool ended = false;
};

// Reads the batch's lines as they come: a picture waits for the worker; "stop", or the batch
// gone, ends it at once.
void readOrders(Orders* orders) {
    LineReader reader(GetStdHandle(STD_INPUT_HANDLE));
    std::string line;
    while (reader.next(&line)) {
        std::vector<std::string> fields = splitFields(line);
        std::lock_guard<std::mutex> hold(orders->lock);
        if (fields[0] == "picture" && fields.size() == 5) {
            orders->pictures.push_back(std::move(fields));
        } else if (fields[0] == "end") {
            orders->ended = true;
        } else {
            break;
        }
        orders->changed.notify_all();
        if (orders->ended) return;
    }
    stopAsAsked(kExitCancelled);
}

const char* const kStageNames[] = {"reading", "filtering", "writing"};  // in PictureStage's order

}  // namespace

const char* stageName(PictureStage stage) { return kStageNames[int(stage)]; }

bool stageNamed(const std::string& name, PictureStage* stage) {
    for (int i = 0; i < 3; ++i) {
        if (name != kStageNames[i]) continue;
        *stage = PictureStage(i);
        return true;
    }
    return false;
}

std::vector<std::string> workerArguments(const RunOptions& options, unsigned writerThreads) {
    std::vector<std::string> args{kBatchWorkerCommand, std::to_string(writerThreads)};
    if (options.hasRect)
        args.insert(
            args.end(),
            {"--rect", std::to_string(options.rect.x) + "," + std::to_string(options.rect.y) + "," +
                           std::to_string(options.rect.width) + "," + std::to_string(options.rect.height)});
    char colour[8];
    snprintf(colour, sizeof colour, "%02X%02X%02X", options.background[0], options.background[1],
             options.background[2]);
    args.insert(args.end(), {"--background", colour, "--timeout", std::to_string(options.timeoutSeconds),
                             "--host", options.hostProfile});
    if (options.protectTransparency) args.push_back("--protect-transparency");
    args.insert(args.end(), {"--", options.plugin, "-", "-"});
    return args;
}

int batchWorkerCommand(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (args.size() < 2 || !parseRunOptions({args.begin() + 2, args.end()}, &options, &error))
        return report(kExitUsage,
                      error.empty() ? "batch-worker wants REPORTS, THREADS and the run's options" : error);
    const HANDLE reports = HANDLE(uintptr_t(strtoull(args[0].c_str(), nullptr, 10)));
    pictures::limitWriterThreads(unsigned(atoi(args[1].c_str())));
    PropertyList properties;
    if (!readHostableProperties(options.plugin, &properties, &error)) return report(kExitFailed, error);
    const std::string name = displayText(properties.name);
    std::unique_ptr<host::PluginModule> module = host::PluginModule::load(options.plugin, &error);
    if (!module) return report(kExitFailed, error);

    LineWriter batch(reports);
    Orders orders;
    std::thread(readOrders, &orders).detach();
    for (;;) {
        batch.send({"ready"});
        std::vector<std::string> order;
        {
            std::unique_lock<std::mutex> hold(orders.lock);
            orders.changed.wait(hold, [&orders] { return orders.ended || !orders.pictures.empty(); });
            if (orders.pictures.empty()) return kExitOk;
            order = std::move(orders.pictures.front());
            orders.pictures.pop_front();
        }
        PictureJob job;
        job.options = &options;
        job.properties = &properties;
        job.name = name;
        job.format = pictures::Format(atoi(order[2].c_str()));
        job.input = order[3];
        job.output = order[4];
        job.module = [&module](std::string*) { return module.get(); };
        job.stopWords = "the batch is stopped";
        job.aheadBytes = size_t(2) << 20;  // the other workers keep the processors busy meanwhile
        job.saved = [&batch] { batch.send({"saved"}); };
        PictureListener listener;
        listener.stage = [&batch](PictureStage stage, bool entering) {
            batch.send({"stage", stageName(stage), entering ? "1" : "0"});
        };
        listener.note = [&batch](const std::string& text) { batch.send({"note", text}); };
        const PictureResult result = filterOnePicture(job, listener);
        if (result.code == kExitOk)
            batch.send({"wrote", result.wrote});
        else
            batch.send({"failed", std::to_string(result.code), result.message});
    }
}

}  // namespace cli
