// The calls a module made into the host, as text a user can read and compare with what
// another host saw: one line a call, in order, with its arguments and its result.
#pragma once

#include <string>
#include <vector>

#include "call_ledger.h"

namespace cli {

// "  12  progress(3, 481)", "  13  buffer.lock(id 0x2f0010, moveHigh 1) -> 0x7f3c0000", ...
std::string callLine(size_t number, const host::Call& call);

// `heading` first (each of its lines marked with "# "), then one line a call.
std::string traceText(const std::string& heading, const std::vector<host::Call>& calls);

}  // namespace cli
