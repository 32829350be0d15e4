/*
 * Turns the inputs of a many-picture run into output paths, then refuses the run if writing them
 * would do harm. batchOutputs works on text alone and fills one output per input in the same
 * order; checkBatchFiles relies on that order, pairing the two lists by index, and is the part
 * that looks at the disk. Both stop at the first problem and leave its message in error.
 */
#include "batch_names.h"
#include "commands.h"

#include <windows.h>

#include <algorithm>
#include <map>

#include "file_access.h"
#include "file_identity.h"
#include "system_text.h"

namespace cli {

namespace {

size_t lastPartStart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string extensionOf(pictures::Format format) {
    return std::string(".") + pictures::codecOf(format).extensions[0];
}

// True for a folder as well as a file; a path whose attributes cannot be read counts as absent.
bool exists(const std::string& path) {
    return GetFileAttributesW(host::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

// For example "Photo.PNG. " becomes "photo.png". A name made only of dots and spaces becomes
// empty.
std::string foldedName(const std::string& name) {
    std::string folded = name;
    while (!folded.empty() && (folded.back() == '.' || folded.back() == ' ')) folded.pop_back();
    // Only the letters A to Z are changed, whatever the locale, so the bytes of other UTF-8
    // characters stay as they are.
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return folded;
}

bool batchOutputs(const BatchOptions& options, std::vector<BatchOutput>* outputs, std::string* error) {
    outputs->clear();
    const std::string& dir = options.outDir;
    // outDir must not be empty, since back() needs a character; parseBatchOptions refuses an empty
    // --out-dir value.
    const std::string folder = dir.back() == '/' || dir.back() == '\\' ? dir : dir + "/";
    for (const std::string& input : options.inputs) {
        const std::string name = input.substr(lastPartStart(input));
        const size_t dot = name.rfind('.');
        BatchOutput out;
        if (options.hasFormat) {
            out.format = options.format;
            // Only the last extension is replaced: "a.b.tif" keeps "a.b". Without a dot, rfind
            // gives npos and substr keeps the whole name.
            out.path = folder + name.substr(0, dot) + extensionOf(options.format);
        } else {
            std::string why;
            if (!pictures::formatForPath(name, &out.format, &why))
                return fail(error,
                            input + ": its name gives no format to write it in; give --format (" + why + ")");
            out.path = folder + name;
        }
        outputs->push_back(out);
    }
    return true;
}

bool checkBatchFiles(const BatchOptions& options, const std::vector<BatchOutput>& outputs,
                     std::string* error) {
    if (!checkNotDevice(options.run.plugin, error) || !checkNotDevice(options.outDir, error)) return false;
    std::map<std::string, size_t> taken;  // folded output name -> input
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& input = options.inputs[i];
        const std::string& output = outputs[i].path;
        if (!checkNotDevice(input, error) || !checkNotDevice(output, error)) return false;
        // All outputs share one folder, so their last parts are enough to compare. Inputs
        // "a/x.png" and "b/X.PNG" both fold to "x.png"; emplace then inserts nothing and returns
        // the earlier entry, whose index names the first input.
        const auto clash = taken.emplace(foldedName(output.substr(lastPartStart(output))), i);
        if (!clash.second)
            return fail(error, options.inputs[clash.first->second] + " and " + input +
                                   " would both be written as " + outputs[clash.first->second].path +
                                   "; rename one or run them apart");
    }
    const std::string reread = "; the input is never overwritten, choose another --out-dir";
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& output = outputs[i].path;
        if (!exists(output)) continue;
        // Each existing output is compared with every input, not just its own, because one
        // picture's output may be a later picture's source.
        const auto input = std::find_if(options.inputs.begin(), options.inputs.end(),
                                        [&output](const std::string& in) { return sameFile(in, output); });
        if (input != options.inputs.end())
            return fail(error, output + ": is the input picture " + *input + reread);
        if (sameFile(options.run.plugin, output)) return fail(error, output + ": is the plug-in" + reread);
    }
    // Every output may be written: the folder takes new files, no output is a folder or read-only.
    return std::all_of(outputs.begin(), outputs.end(),
                       [error](const BatchOutput& output) { return checkWritable(output.path, error); });
}

}  // namespace cli
