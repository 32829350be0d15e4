// Ctrl-C as a user means it: a run under way is cancelled the way a host's cancel button
// cancels it, and the program ends saying so; anything else, or a second Ctrl-C, ends at once.
#pragma once

#include <mutex>
#include <string>

namespace cli {

// From now on Ctrl-C (or Ctrl-Break, or the console closing) ends the program at once with
// kExitCancelled, saying so.
void catchInterrupts();

// From now on the first Ctrl-C only marks the run as cancelled, for it to end by itself;
// `message` is the line a second one prints before it ends the program.
void cancelOnInterrupt(const std::string& message);

// Whether the user has asked to cancel.
bool interrupted();

// Held while a line is printed by a thread other than the one that ends the program: the
// message a Ctrl-C ends with is the last line, and nothing is printed after it.
std::unique_lock<std::recursive_mutex> holdConsole();

// While a file is being written a Ctrl-C that would end the program waits for the write to
// end, so that no half-made file is left behind.
class UninterruptedWrite {
public:
    UninterruptedWrite();
    ~UninterruptedWrite();
    UninterruptedWrite(const UninterruptedWrite&) = delete;
    UninterruptedWrite& operator=(const UninterruptedWrite&) = delete;
};

}  // namespace cli
