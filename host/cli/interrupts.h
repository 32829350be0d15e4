// Ctrl-C as a user means it: a run under way is cancelled the way a host's cancel button
// cancels it, and the program ends saying so; anything else, or a second Ctrl-C, ends at once.
// Under tools/velloway-host.sh no signal reaches the program: the wrapper writes each one it
// has (SIGINT, SIGTERM, SIGHUP) as a line of the file VELLOWAY_STOP_SIGNAL names, and the
// program takes each line as a Ctrl-C, with that signal's words and exit code (130, 143, 129).
// A signal that reaches a Wine program at a bad moment (as it starts, or as it starts another)
// can be lost or leave a process stuck, and Wine ends a program on SIGTERM and SIGHUP without
// a word.
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace cli {

// From now on Ctrl-C (or Ctrl-Break, or the console closing) ends the program at once with
// the stop's exit code, saying so.
void catchInterrupts();

// Whether this program may run, or a signal the wrapper had came before it began (then the
// line says so and `*exitCode` is the signal's): the program takes the file VELLOWAY_START_CLAIM
// names, and a signal that comes first takes it itself. From then on the wrapper's signals are
// looked for as they come. Called once the program catches Ctrl-C, before it does anything;
// the processes it starts do not see the wrapper's variables.
bool startClaimed(int* exitCode);
// No more looks for the wrapper's signals: the program is ending.
void stopWatchingSignals();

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

// While a file is being written, or another process started, a stop that would end the program
// waits for that step to end: no half-made file is left behind, and no half-started process
// (under Wine, a process whose parent ends while starting it stays stuck for ever before its
// first instruction). Once the program is ending, no such step begins.
class Uninterrupted {
public:
    Uninterrupted();
    ~Uninterrupted();
    Uninterrupted(const Uninterrupted&) = delete;
    Uninterrupted& operator=(const Uninterrupted&) = delete;
};

}  // namespace cli
