// Text at the boundary with Windows: file names travel as UTF-8 inside our programs and as
// UTF-16 to the system, and a system error number becomes words a user can act on.
#pragma once

#include <string>

namespace host {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// The name to load the module file `utf8` by: its full path, so that the loader takes that very
// file rather than one its search finds first; past MAX_PATH characters (where the loader, unlike
// the file calls, stops) its short 8.3 form, or else the \\?\ form that lifts the limit.
std::wstring modulePath(const std::string& utf8);

// "no such file", "access denied", "the disk is full", ... for GetLastError's number; the
// system's own wording, with the number, for the rarer ones.
std::string systemErrorText(unsigned long code);

}  // namespace host
