// Loading the real modules for a test, and the checks every test makes after a call.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "call_ledger.h"
#include "filter_host.h"
#include "memory_hooks.h"
#include "plugin_module.h"

namespace testing_support {

// The deliverables, as modules/deliverables.tsv lists them.
extern const char* const kModuleNames[VELLOWAY_MODULE_COUNT];

// Names each case of a suite over kModuleNames after its module (AllModules/StressTest.Name/Rowveil),
// so that one module's case can be picked with --gtest_filter.
inline std::string moduleCaseName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

// The module loaded once per process and kept; a failure to load fails the test.
const host::PluginModule& module(const std::string& name);

// Clears the ledger, its faults and the record of Windows blocks.
void resetLedger();

// Every Windows block the module allocated has been freed, and nothing was misused.
::testing::AssertionResult noWindowsMemoryLive();
::testing::AssertionResult noMisuse(const host::FilterHost& host);

// After a run: no host buffer and no Windows block live, the globals unlocked, nothing misused.
::testing::AssertionResult nothingLeftBehind(host::FilterHost& host);

// The host's handle in the data word, as a Handle.
inline Handle dataHandle(const host::FilterHost& h) { return reinterpret_cast<Handle>(h.data); }

}  // namespace testing_support

namespace testing_support {

// Closes any dialog box this process shows, from a watcher thread, so that an About call in a
// test cannot wait for a person. Returns the number of boxes it closed when destroyed.
class DialogCloser {
public:
    DialogCloser();
    ~DialogCloser();
    DialogCloser(const DialogCloser&) = delete;
    DialogCloser& operator=(const DialogCloser&) = delete;
    int closed() const;
    struct State;

private:
    State* state_;
};

}  // namespace testing_support
