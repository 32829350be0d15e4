// Running the driver program (which embeds the third-party host) from a test, and reading back
// what it printed, the picture it wrote and the probe's log of every call it received.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "picture_file.h"

namespace realhost {

// What one driver process printed, `name=value` lines gathered by name in order.
struct DriverOutput {
    DWORD exitCode = 0;
    bool timedOut = false;
    std::map<std::string, std::vector<std::string>> values;
    std::string text;
    // The single value of `name`, or "" when it was not printed.
    std::string value(const std::string& name) const;
    size_t count(const std::string& name) const;
};

// One call the probe received: the fields it saw on entry, and after "->" what it returned.
struct ProbeCall {
    std::map<std::string, std::string> seen;
    std::map<std::string, std::string> left;
    int selector() const;
    std::string operator[](const std::string& name) const;
};

// Where the pieces are; a missing host DLL is reported with the place it was looked for.
struct Places {
    std::string hostDll, driver, plugins, probes, work;
};
const Places& places();
bool hostDllPresent(std::string* message);

// Runs the driver with `arguments`; the probe's settings go in through the environment, as
// VELLOWAY_PROBE_BEHAVIOUR and VELLOWAY_PROBE_CODE ("" leaves them unset).
DriverOutput runDriver(const std::string& arguments, const std::string& behaviour = "",
                       const std::string& code = "");

// A file in this test's work folder.
std::string workFile(const std::string& name);

struct Roi {
    int top, left, bottom, right;
    bool none() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
};

// Executes `module` (a path) over `picture` through the host, `runs` times in one process,
// with the probe logging to a fresh file. Returns what the driver printed; `after` receives
// the picture it wrote and `calls` the probe's log (empty for our real modules).
DriverOutput executeModule(const std::string& module, const Picture& picture, Roi roi, Picture* after,
                           std::vector<ProbeCall>* calls, const std::string& behaviour = "",
                           const std::string& code = "", int runs = 1);

}  // namespace realhost
