// The arguments of `velloway-host run PLUGIN IN... --out-dir DIR`, parsed and checked without
// touching any file.
#pragma once

#include <string>
#include <vector>

#include "picture_codec.h"
#include "run_options.h"

namespace cli {

struct BatchOptions {
    RunOptions run;  // the plug-in and the options every picture is run with
    std::vector<std::string> inputs;
    std::string outDir;
    bool hasFormat = false;  // --format: every output in it; otherwise each in its input's own
    pictures::Format format = pictures::Format::Png;
    unsigned jobs = 0;  // pictures read and written at once; 0: as many as there are processors
};

// Whether the arguments ask for the many-picture form (they hold --out-dir).
bool isBatchRun(const std::vector<std::string>& args);

// False with a one-line reason on any unknown, repeated, missing or malformed argument.
bool parseBatchOptions(const std::vector<std::string>& args, BatchOptions* out, std::string* error);

}  // namespace cli
