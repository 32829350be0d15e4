// Ctrl-C as a user means it: a run under way is cancelled the way a host's cancel button
// cancels it, and the program ends saying so; anything else, or a second Ctrl-C, ends at once.
// SIGTERM and SIGHUP arrive as a Ctrl-C too (Wine would end the program on them without a word,
// so tools/velloway-host.sh turns them into one and names the signal in the file that
// VELLOWAY_STOP_SIGNAL names): they stop the run the same way, with their own words and code.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace cli {

// From now on Ctrl-C (or Ctrl-Break, or the console closing) ends the program at once with
// the stop's exit code, saying so.
void catchInterrupts();

// From now on the first Ctrl-C only marks the run as cancelled, for it to end by itself.
void cancelOnInterrupt();

// Ends the program as a stop at once by the user ends it (the writes under way first), as the
// stop that `exitCode` stands for (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP): for a stop the user
// made elsewhere (a worker process of the batch stopped by it) or asked for over a pipe.
[[noreturn]] void stopAsAsked(int exitCode);

// The line a stop that ends the program at once ends with (after "velloway-host: "), made of
// `how` ("stopped at once (a second Ctrl-C)", "cancelled (Ctrl-C)", ...). Asked once every write
// under way has ended, so that it tells what happened to the outputs as they stand then.
void sayOnStopAtOnce(std::function<std::string(const std::string& how)> outcome);

// Whether the user has asked to stop.
bool interrupted();
// The stop as the user made it: "cancelled (Ctrl-C)", "stopped (SIGTERM)", "stopped (SIGHUP)".
std::string interruptText();
// Its exit code: 130, 143, 129 (128 and the signal's number, as shells report it).
int interruptExitCode();

// Held while a line is printed by a thread other than the one that ends the program: the
// message a stop ends with is the last line, and nothing is printed after it.
std::unique_lock<std::recursive_mutex> holdConsole();

// While a file is being written a stop that would end the program waits for the write to
// end, so that no half-made file is left behind.
class UninterruptedWrite {
public:
    UninterruptedWrite();
    ~UninterruptedWrite();
    UninterruptedWrite(const UninterruptedWrite&) = delete;
    UninterruptedWrite& operator=(const UninterruptedWrite&) = delete;
};

}  // namespace cli
