// The module's code under watch. A crash anywhere in the process is reported in one line
// (which module, during which call, which exception, where) and ends it with exit code 1,
// before the system's own crash handling can print anything. Calls into the module run on a
// thread of their own, and one that does not return within the time limit is stopped.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

namespace host {
class FilterHost;
}

namespace cli {

// Whether a call that has lasted `elapsedMilliseconds` is over a limit of `seconds` (0: none).
bool callOverdue(uint64_t elapsedMilliseconds, uint32_t seconds);

// "Parameters", "Continue", ... for a selector number.
const char* selectorName(int selector);

// "access violation (writing address 0x10)", "integer division by zero", ...
std::string exceptionText(uint32_t code, const uintptr_t* information, uint32_t count);

// From the program's start: a crash on any thread (the rows decoded ahead begin before a
// module's run is watched) is reported in one line, as velloway-host's own where no run is.
void catchCrashes();

class ModuleWatch {
public:
    // `moduleName` names the module in the messages; `filterHost` says which call is under way.
    ModuleWatch(std::string moduleName, const host::FilterHost& filterHost);
    ~ModuleWatch();
    ModuleWatch(const ModuleWatch&) = delete;
    ModuleWatch& operator=(const ModuleWatch&) = delete;

    // Runs `work` on a thread of its own and waits for it. When one call into the module
    // lasts longer than `seconds` (0: no limit), says so and ends the process with exit 1;
    // `after` finishes the message ("nothing written").
    void run(const std::function<void()>& work, uint32_t seconds, const std::string& after);
};

}  // namespace cli
