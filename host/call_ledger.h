// Every call a module makes into our host, in order, with its arguments; and the faults the
// host is told to inject into those calls.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

namespace host {

enum class Op {
    BufferAllocate,
    BufferLock,
    BufferUnlock,
    BufferFree,
    BufferSpace,
    HandleNew,
    HandleDispose,
    HandleGetSize,
    HandleSetSize,
    HandleLock,
    HandleUnlock,
    Progress,
    Abort,
    AdvanceState,
    GlobalAlloc,
    GlobalLock,
    GlobalUnlock,
    GlobalHandle,
    GlobalFree,
    DialogBox,
    Count
};
const int kOpCount = static_cast<int>(Op::Count);

const char* opName(Op op);

struct Call {
    Op op;
    intptr_t arg0;
    intptr_t arg1;
    intptr_t ret;
};

// When an operation fails: on its n-th call (counted from 1 since the last reset), on every
// call, or at random with the given chance out of 65536.
struct FaultRule {
    int failAt = 0;
    bool always = false;
    uint32_t chance = 0;
};

class Ledger {
public:
    void record(Op op, intptr_t arg0, intptr_t arg1, intptr_t ret);
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> callsOf(Op op) const;
    size_t count(Op op) const;
    void clearCalls() { calls_.clear(); }
    std::string describe() const;  // one line a call, for failure messages

    // Faults: decided when the host is about to serve the call.
    FaultRule& rule(Op op) { return rules_[static_cast<int>(op)]; }
    void clearFaults();
    void seed(uint32_t seed) { random_ = seed ? seed : 1; }
    bool shouldFail(Op op);

private:
    std::vector<Call> calls_;
    std::array<FaultRule, kOpCount> rules_{};
    std::array<int, kOpCount> served_{};
    uint32_t random_ = 1;
};

// The one ledger of the process: a module's callbacks carry no context of their own.
Ledger& ledger();

}  // namespace host
