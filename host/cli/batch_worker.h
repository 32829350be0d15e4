// The worker processes of the many-picture form (batch_worker.cpp says how they talk).
#pragma once

#include <string>
#include <vector>

#include "one_picture.h"
#include "run_options.h"

namespace cli {

const char* const kBatchWorkerCommand = "batch-worker";

// A stage's name in the workers' reports, and the stage a name stands for (false: none).
const char* stageName(PictureStage stage);
bool stageNamed(const std::string& name, PictureStage* stage);

// The arguments a worker is started with to run pictures with `options`, its writers compressing
// on `writerThreads` threads each.
std::vector<std::string> workerArguments(const RunOptions& options, unsigned writerThreads);

// The worker's side; `args` after the command's name.
int batchWorkerCommand(const std::vector<std::string>& args);

}  // namespace cli
