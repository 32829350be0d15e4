/*
 * Turns recorded host calls into numbered lines of text. A table indexed by the call's op says
 * what to name its two argument words, how to print them and whether a result is shown. callLine
 * looks up the row and passes each word through value; traceText puts the marked heading in front
 * and numbers the calls from 1.
 */
#include "call_trace.h"

#include <stdio.h>

namespace cli {

namespace {

// None leaves the word out of the line. Address prints in hexadecimal; Count, Flag and Code all
// print as signed decimals and differ only for the reader of the table.
enum class Kind { None, Count, Address, Flag, Code };

struct Shape {
    const char* first;  // the arguments' names, empty for none
    Kind firstKind;
    const char* second;
    Kind secondKind;
    Kind result;
};

// What the ledger's two words and result mean for each call, in the order of host::Op.
const Shape kShapes[] = {
    {"size", Kind::Count, "id", Kind::Address, Kind::Code},            // buffer.allocate: id is its output
    {"id", Kind::Address, "moveHigh", Kind::Flag, Kind::Address},      // buffer.lock
    {"id", Kind::Address, "", Kind::None, Kind::None},                 // buffer.unlock
    {"id", Kind::Address, "", Kind::None, Kind::None},                 // buffer.free
    {"", Kind::None, "", Kind::None, Kind::Count},                     // buffer.space
    {"size", Kind::Count, "", Kind::None, Kind::Address},              // handle.new
    {"handle", Kind::Address, "", Kind::None, Kind::None},             // handle.dispose
    {"handle", Kind::Address, "", Kind::None, Kind::Count},            // handle.getSize
    {"handle", Kind::Address, "size", Kind::Count, Kind::Code},        // handle.setSize
    {"handle", Kind::Address, "moveHigh", Kind::Flag, Kind::Address},  // handle.lock
    {"handle", Kind::Address, "", Kind::None, Kind::None},             // handle.unlock
    {"done", Kind::Count, "total", Kind::Count, Kind::None},           // progress
    {"", Kind::None, "", Kind::None, Kind::Flag},                      // abort
    {"", Kind::None, "", Kind::None, Kind::Code},                      // advanceState
    {"flags", Kind::Address, "size", Kind::Count, Kind::Address},      // GlobalAlloc
    {"block", Kind::Address, "", Kind::None, Kind::Address},           // GlobalLock
    {"block", Kind::Address, "", Kind::None, Kind::Flag},              // GlobalUnlock
    {"address", Kind::Address, "", Kind::None, Kind::Address},         // GlobalHandle
    {"block", Kind::Address, "", Kind::None, Kind::Address},           // GlobalFree
    {"template", Kind::Count, "", Kind::None, Kind::Code},             // DialogBoxParamA
};
// This catches a missing or extra row but not two rows swapped, which would label calls wrongly. A
// new host::Op needs its row at the same position.
static_assert(sizeof kShapes / sizeof kShapes[0] == host::kOpCount,
              "one shape for every call the ledger knows");

std::string value(Kind kind, intptr_t word) {
    char text[32];
    // Going through uintptr_t first keeps a 32-bit address from being sign-extended: 0x80000000
    // would otherwise print as 0xffffffff80000000. A zero address prints as plain 0, since # adds
    // no prefix to zero.
    if (kind == Kind::Address)
        snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(static_cast<uintptr_t>(word)));
    else
        snprintf(text, sizeof text, "%lld", static_cast<long long>(word));
    return text;
}

}  // namespace

std::string callLine(size_t number, const host::Call& call) {
    const int op = static_cast<int>(call.op);
    std::string line = std::to_string(number) + "  " + host::opName(call.op) + "(";
    // An op outside the table is cut short as "?)" before kShapes is indexed with it.
    if (op < 0 || op >= host::kOpCount) return line + "?)";
    const Shape& s = kShapes[op];
    if (s.firstKind != Kind::None) line += std::string(s.first) + " " + value(s.firstKind, call.arg0);
    // The comma presumes a first argument, which every row with a second one has.
    if (s.secondKind != Kind::None)
        line += std::string(", ") + s.second + " " + value(s.secondKind, call.arg1);
    line += ")";
    if (s.result != Kind::None) line += " -> " + value(s.result, call.ret);
    return line;
}

std::string traceText(const std::string& heading, const std::vector<host::Call>& calls) {
    std::string out;
    size_t start = 0;
    // A heading of "a\nb" gives "# a" and "# b". An empty heading gives no lines, and a final
    // newline adds no extra "# " line, because start has then reached the end.
    while (start < heading.size()) {
        const size_t end = heading.find('\n', start);
        out +=
            "# " + heading.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
        if (end == std::string::npos) break;
        start = end + 1;
    }
    for (size_t i = 0; i < calls.size(); ++i) out += callLine(i + 1, calls[i]) + "\n";
    return out;
}

}  // namespace cli
