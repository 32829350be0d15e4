// The names a many-picture run writes, and the refusals made before any work.
#pragma once

#include <string>
#include <vector>

#include "batch_options.h"

namespace cli {

struct BatchOutput {
    std::string path;  // DIR/NAME.EXT
    pictures::Format format;
};

// Each input's output: its own name in the folder, with the extension of --format or its own.
// Refused, naming the file, when an input's extension names no format and --format is absent.
bool batchOutputs(const BatchOptions& options, std::vector<BatchOutput>* outputs, std::string* error);

// The spelling Windows compares names in: letters in one case, trailing dots and spaces gone.
std::string foldedName(const std::string& name);

// Before any work: no device among the names, no two inputs onto one output, no output onto an
// input or the plug-in, a folder that takes new files and outputs that may be replaced. False
// with a message naming the files.
bool checkBatchFiles(const BatchOptions& options, const std::vector<BatchOutput>& outputs,
                     std::string* error);

}  // namespace cli
