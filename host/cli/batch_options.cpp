/*
 * Splits the command line of a many-picture run between two parsers. parseBatchOptions keeps
 * --out-dir, --format, --jobs and the file names for itself, and passes the remaining options to
 * parseRunOptions, so both forms of run read those the same way. The first file name becomes the
 * plug-in and the rest the inputs. On failure the result may be partly filled and should not be
 * used.
 */
#include "batch_options.h"
#include "commands.h"

#include <algorithm>
#include <iterator>

namespace cli {

namespace {

bool parseFormat(const std::string& text, pictures::Format* out, std::string* error) {
    std::string name = text;
    // The cast to unsigned char matters: tolower is undefined for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(tolower(c)); });
    for (const pictures::Codec& codec : pictures::kCodecs)
        for (const char* const* n = codec.formatNames; *n; ++n)
            if (name == *n) {
                *out = codec.format;
                return true;
            }
    return fail(error, "--format wants png, jpeg, bmp or tga, not \"" + text + "\"");
}

bool parseJobs(const std::string& text, unsigned* out, std::string* error) {
    unsigned value = 0;
    bool digits = !text.empty() && text.size() <= 3;
    // Every character is added in, even after a bad one; unsigned arithmetic wraps harmlessly and
    // the value is dropped when digits is false. "007" gives 7.
    for (char c : text) digits = digits && c >= '0' && c <= '9', value = value * 10 + unsigned(c - '0');
    // Zero is refused because jobs == 0 already means that no number was given.
    if (!digits || value == 0)
        return fail(error, "--jobs wants a whole number from 1 to 999, not \"" + text + "\"");
    *out = value;
    return true;
}

}  // namespace

bool isBatchRun(const std::vector<std::string>& args) {
    // The search ends at "--", so a picture named "--out-dir" after it does not select this form.
    const auto end = std::find(args.begin(), args.end(), "--");
    return std::find(args.begin(), end, "--out-dir") != end;
}

bool parseBatchOptions(const std::vector<std::string>& args, BatchOptions* out, std::string* error) {
    *out = BatchOptions{};
    // The options of the one-picture form go to its own parser, with a stand-in pair of names.
    std::vector<std::string> runArgs, files;
    bool sawDir = false, sawJobs = false, optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A single dash does not make an option here: "-x.png" is taken as a file name.
        if (optionsEnded || a.size() < 2 || a[0] != '-' || a[1] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        const bool ours = a == "--out-dir" || a == "--format" || a == "--jobs";
        // Options with a value must be listed here even when parseRunOptions handles them;
        // otherwise the value, such as the "0,0,10,10" of --rect, would be taken for a file name.
        const bool takesValue = ours || a == "--rect" || a == "--background" || a == "--timeout" ||
                                a == "--trace" || a == "--host";
        if (takesValue && i + 1 == args.size()) return fail(error, a + " wants a value");
        if (a == "--trace")
            return fail(error, "--trace records one picture's run; give it without --out-dir");
        if (!ours) {
            runArgs.push_back(a);
            if (takesValue) runArgs.push_back(args[++i]);
            continue;
        }
        // Stepping over the value keeps the loop from reading it as an argument of its own, even
        // if it starts with "--".
        const std::string& value = args[++i];
        const bool repeated = a == "--out-dir" ? sawDir : a == "--jobs" ? sawJobs : out->hasFormat;
        if (repeated) return fail(error, a + " is given twice");
        if (a == "--out-dir") {
            if (value.empty()) return fail(error, "--out-dir wants a folder");
            out->outDir = value;
            sawDir = true;
        } else if (a == "--jobs") {
            if (!parseJobs(value, &out->jobs, error)) return false;
            sawJobs = true;
        } else {
            if (!parseFormat(value, &out->format, error)) return false;
            out->hasFormat = true;
        }
    }
    if (files.size() < 2)
        return fail(error, "run with --out-dir wants PLUGIN.8bf and at least one picture, got " +
                               std::to_string(files.size()) + " file name(s)");
    // These names only fill the places of the three files; the real plug-in replaces the first
    // below, and the other two are cleared.
    runArgs.insert(runArgs.begin(), {"plugin", "in", "out"});
    if (!parseRunOptions(runArgs, &out->run, error)) return false;
    out->run.plugin = files[0];
    out->run.input.clear();
    out->run.output.clear();
    out->inputs.assign(files.begin() + 1, files.end());
    return true;
}

}  // namespace cli
