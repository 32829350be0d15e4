// One picture filtered from its file to its output, the steps and the words the one-picture
// form of `run` and each picture of the many-picture form share: the source read, what the
// module's property list says of the picture, the run over the picture's rows as they flow
// (PictureFlow), and the output written beside its target and renamed over it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "filter_cases.h"
#include "filter_host.h"
#include "picture_codec.h"
#include "picture_flow.h"
#include "plugin_module.h"
#include "property_list.h"
#include "run_options.h"

namespace cli {

enum class PictureStage { Reading, Filtering, Writing };

// What a form of `run` is told as the picture goes; each is optional.
struct PictureListener {
    std::function<void(PictureStage stage, bool entering)> stage;
    std::function<void(const std::string& line)> note;  // "velloway-host: note: ..."
    std::function<void(int32_t done, int32_t total)> progress;
    // After the module's run, before anything is written: the one-picture form writes its trace.
    // False with the reason stops the picture.
    std::function<bool(int32_t width, int32_t height, const Layout& layout, std::string* error)> ran;
};

struct PictureJob {
    const RunOptions* options = nullptr;  // plug-in, area, background, transparency, timeout, host
    const PropertyList* properties = nullptr;
    std::string name;  // the module's, as messages show it
    std::string input, output;
    pictures::Format format = pictures::Format::Png;
    // The module, loaded when first needed; null with the reason.
    std::function<const host::PluginModule*(std::string* error)> module;
    bool cancellable = false;  // a Ctrl-C cancels the run (otherwise it ends the program)
    // Counts the pictures written, as each is renamed over its target, for the line a stop at
    // once ends with. Null: not counted.
    std::atomic<int>* written = nullptr;
    // Told as the output is renamed over its target, before a stop at once may end the program.
    std::function<void()> saved;
    // The rows decoded ahead of the module: enough to keep it busy. A worker of a batch, one of
    // several sharing the processors, needs fewer to keep them all busy.
    size_t aheadBytes = PictureFlow::kWindowBytes;
    // What a stop at once (a crash, a call past its time limit) says of the outputs.
    std::string stopWords = "nothing written";
};

struct PictureResult {
    int code = 0;         // the exit code the picture alone would give
    std::string message;  // the line a failure ends with, naming the file
    std::string wrote;    // "NAME: wrote OUT (WxH, mode, filter case N)" once written
    int32_t width = 0, height = 0;
};

PictureResult filterOnePicture(const PictureJob& job, const PictureListener& listener);

}  // namespace cli
