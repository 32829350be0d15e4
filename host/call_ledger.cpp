/*
 * Keeps the list of recorded calls and decides which calls are to fail. The two are independent:
 * shouldFail records nothing, and clearing the calls leaves the fault rules and their counters
 * alone.
 */
#include "call_ledger.h"

#include <stdio.h>

#include <algorithm>
#include <iterator>

namespace host {

const char* opName(Op op) {
    // The names follow the order of Op, so a new operation needs its name at the same place.
    static const char* const names[kOpCount] = {
        "buffer.allocate", "buffer.lock",    "buffer.unlock",  "buffer.free",    "buffer.space",
        "handle.new",      "handle.dispose", "handle.getSize", "handle.setSize", "handle.lock",
        "handle.unlock",   "progress",       "abort",          "advanceState",   "GlobalAlloc",
        "GlobalLock",      "GlobalUnlock",   "GlobalHandle",   "GlobalFree",     "DialogBoxParamA"};
    const int i = static_cast<int>(op);
    return i >= 0 && i < kOpCount ? names[i] : "?";
}

void Ledger::record(Op op, intptr_t arg0, intptr_t arg1, intptr_t ret) {
    calls_.push_back({op, arg0, arg1, ret});
}

std::vector<Call> Ledger::callsOf(Op op) const {
    std::vector<Call> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [op](const Call& c) { return c.op == op; });
    return out;
}

size_t Ledger::count(Op op) const {
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [op](const Call& c) { return c.op == op; }));
}

std::string Ledger::describe() const {
    std::string out;
    char line[128];
    for (const Call& c : calls_) {
        // Negative values print as 64-bit patterns: -1 becomes 0xffffffffffffffff.
        snprintf(line, sizeof line, "%s(%#llx, %#llx) -> %#llx\n", opName(c.op),
                 static_cast<unsigned long long>(c.arg0), static_cast<unsigned long long>(c.arg1),
                 static_cast<unsigned long long>(c.ret));
        out += line;
    }
    return out;
}

// Counting for failAt starts again from 1, but the random sequence goes on from where it was.
void Ledger::clearFaults() {
    rules_ = {};
    served_ = {};
}

bool Ledger::shouldFail(Op op) {
    const int i = static_cast<int>(op);
    // Counts calls per operation, failed ones included: failAt 3 fails the third call only.
    const int n = ++served_[i];
    const FaultRule& r = rules_[i];
    if (r.always || (r.failAt != 0 && r.failAt == n)) return true;
    if (r.chance == 0) return false;
    // xorshift32: small, seeded, and the same on every machine.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    // A chance of 16384 fails about one call in four; 65536 fails them all, as the masked value is
    // at most 65535.
    return (random_ & 0xFFFF) < r.chance;
}

Ledger& ledger() {
    static Ledger instance;
    return instance;
}

}  // namespace host
