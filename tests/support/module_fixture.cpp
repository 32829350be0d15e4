#include "module_fixture.h"

#include <map>
#include <memory>

namespace testing_support {

const char* const kModuleNames[4] = {"Swapeye", "Lumafold", "Checkerveil", "Rowveil"};

const host::PluginModule& module(const std::string& name) {
    static std::map<std::string, std::unique_ptr<host::PluginModule>> loaded;
    auto& slot = loaded[name];
    if (!slot) {
        std::string error;
        slot = host::PluginModule::load(std::string(VELLOWAY_PLUGIN_DIR) + name + ".8bf", &error);
        if (!slot) {
            ADD_FAILURE() << error;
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

::testing::AssertionResult noMisuse(const host::FilterHost& h) {
    std::string all;
    for (const auto& m : host::MemoryHooks::misuse()) all += m + "; ";
    for (const auto& m : const_cast<host::FilterHost&>(h).suites().misuse) all += m + "; ";
    for (const auto& v : h.violations) all += v + "; ";
    if (all.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << all;
}

}  // namespace testing_support

#include <windows.h>

namespace testing_support {

struct DialogCloser::State {
    HANDLE thread = nullptr;
    volatile LONG stop = 0;
    volatile LONG closed = 0;
};

namespace {

BOOL CALLBACK closeOwnDialog(HWND window, LPARAM p) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (pid == GetCurrentProcessId() && strcmp(cls, "#32770") == 0 && IsWindowVisible(window)) {
        PostMessageA(window, WM_CLOSE, 0, 0);
        InterlockedIncrement(&reinterpret_cast<DialogCloser::State*>(p)->closed);
    }
    return TRUE;
}

DWORD WINAPI watch(LPVOID p) {
    auto* s = static_cast<DialogCloser::State*>(p);
    while (!s->stop) {
        EnumWindows(closeOwnDialog, reinterpret_cast<LPARAM>(s));
        Sleep(20);
    }
    return 0;
}

}  // namespace

DialogCloser::DialogCloser() : state_(new State) {
    state_->thread = CreateThread(nullptr, 0, watch, state_, 0, nullptr);
}

DialogCloser::~DialogCloser() {
    InterlockedExchange(&state_->stop, 1);
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    delete state_;
}

int DialogCloser::closed() const { return state_->closed; }

}  // namespace testing_support
