/*
 * Loads modules on demand, reads back what a run left behind and closes dialog boxes from a second
 * thread. The ledger and the block records belong to the process, not to one host, so resetLedger
 * has to come before a run for nothingLeftBehind to judge that run alone. Asking for a module also
 * switches on the pixel check.
 */
#include "module_fixture.h"

#include "run_oracle.h"

#include <map>
#include <memory>

namespace testing_support {

const char* const kModuleNames[VELLOWAY_MODULE_COUNT] = {VELLOWAY_MODULE_NAMES};

const host::PluginModule& module(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::PluginModule>> loaded;
    // Whoever drives our modules has every run's pixels checked.
    checkEveryRun();
    // The first request for a name creates an empty slot, which the load below fills; later
    // requests find it filled and skip the load.
    auto& slot = loaded[name];
    if (!slot) {
        std::string error;
        slot = host::PluginModule::load(std::string(VELLOWAY_PLUGIN_DIR) + name + ".8bf", &error);
        if (!slot) {
            ADD_FAILURE() << error;
            // ADD_FAILURE only records the failure and carries on, and there is no module to
            // return a reference to, so the process ends here.
            abort();
        }
    }
    return *slot;
}

void resetLedger() {
    host::ledger().clearCalls();
    host::ledger().clearFaults();
    host::MemoryHooks::reclaimAll();
    host::MemoryHooks::misuse().clear();
}

::testing::AssertionResult noWindowsMemoryLive() {
    const auto& live = host::MemoryHooks::liveBlocks();
    if (live.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << live.size() << " Windows block(s) live:";
    for (const auto& b : live) failure << " [" << b.second.size << " bytes]";
    return failure;
}

::testing::AssertionResult nothingLeftBehind(host::FilterHost& h) {
    if (!h.suites().liveBuffers().empty())
        return ::testing::AssertionFailure() << h.suites().liveBuffers().size() << " host buffer(s) live";
    // The lock count is asked for only once the data word is set and its handle still live; a run
    // that freed its globals passes.
    if (h.data && h.suites().handleLive(dataHandle(h)) && h.suites().handleLocks(dataHandle(h)) != 0)
        return ::testing::AssertionFailure() << "the globals handle is left locked";
    const ::testing::AssertionResult windows = noWindowsMemoryLive();
    if (!windows) return windows;
    return noMisuse(h);
}

::testing::AssertionResult noMisuse(const host::FilterHost& h) {
    std::string all;
    for (const auto& m : host::MemoryHooks::misuse()) all += m + "; ";
    for (const auto& m : const_cast<host::FilterHost&>(h).suites().misuse) all += m + "; ";
    for (const auto& v : h.violations) all += v + "; ";
    for (const auto& v : h.requestFormFaults) all += v + "; ";
    if (all.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << all;
}

}  // namespace testing_support

#include <windows.h>

#include "window_capture.h"

namespace testing_support {

struct DialogCloser::State {
    HANDLE thread = nullptr;
    volatile LONG stop = 0;
    volatile LONG closed = 0;
};

namespace {

DWORD WINAPI watch(LPVOID p) {
    auto* s = static_cast<DialogCloser::State*>(p);
    while (!s->stop) {
        for (HWND box : host::ownDialogs()) {
            // Posted, not sent, so the watcher does not wait for the thread that runs the dialog.
            PostMessageA(box, WM_CLOSE, 0, 0);
            InterlockedIncrement(&s->closed);
        }
        Sleep(20);
    }
    return 0;
}

}  // namespace

DialogCloser::DialogCloser() : state_(new State) {
    state_->thread = CreateThread(nullptr, 0, watch, state_, 0, nullptr);
}

DialogCloser::~DialogCloser() {
    // The watcher reads the state until it returns, so it is told to stop and waited for before
    // the state is deleted.
    InterlockedExchange(&state_->stop, 1);
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    delete state_;
}

int DialogCloser::closed() const { return state_->closed; }

}  // namespace testing_support
