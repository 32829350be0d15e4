// Ctrl-C as a user means it: the run under way is cancelled the way a host's cancel button
// cancels it, and the program ends saying so. A second Ctrl-C ends it at once.
#pragma once

#include <string>

namespace cli {

// From now on the first Ctrl-C (or Ctrl-Break, or the console closing) only marks the run as
// cancelled; `message` is the line a second one prints before it ends the process with
// kExitCancelled.
void catchInterrupts(const std::string& message);

// Whether the user has asked to cancel.
bool interrupted();

// While a file is being written a second Ctrl-C waits for the write to end, so that no half-made
// file is left behind.
class UninterruptedWrite {
public:
    UninterruptedWrite();
    ~UninterruptedWrite();
    UninterruptedWrite(const UninterruptedWrite&) = delete;
    UninterruptedWrite& operator=(const UninterruptedWrite&) = delete;
};

}  // namespace cli
