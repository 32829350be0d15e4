// The commands of velloway-host, one source each, and what they share.
#pragma once

#include <string>
#include <vector>

namespace cli {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,        // a file, picture or module that cannot be used, a failed, crashed or stopped run
    kExitUsage = 2,         // arguments that make no sense, before anything is run
    kExitDeclined = 3,      // the module's property list declines the picture's mode or filter case
    kExitHungUp = 129,      // SIGHUP, through tools/velloway-host.sh: ended as a Ctrl-C ends it
    kExitCancelled = 130,   // Ctrl-C: the shells' number for a program ended by an interrupt
    kExitTerminated = 143,  // SIGTERM, through tools/velloway-host.sh: ended as a Ctrl-C ends it
};

// Each takes the arguments after its own name and returns the exit code.
int runCommand(const std::vector<std::string>& args);
// `run` with --out-dir: many pictures, filtered at once in worker processes.
int batchCommand(const std::vector<std::string>& args);
int infoCommand(const std::vector<std::string>& args);
int aboutCommand(const std::vector<std::string>& args);
int hostsCommand(const std::vector<std::string>& args);

// The one way a step refuses: false, with the reason in `error`.
inline bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

// One line on stderr, "velloway-host: message"; returns `code`.
int report(int code, const std::string& message);

// The one way the program ends at once (a crash, a call past its time limit, a stop): the line,
// if any, then every file beside an output removed and the process gone, whatever its threads
// are doing.
[[noreturn]] void endProcess(int code, const std::string& message);

// What to add to a message about a picture too large for this host: the 32-bit host says that
// the 64-bit one takes larger pictures; the 64-bit host adds nothing.
std::string largerPicturesHint();

}  // namespace cli
