// Text at the boundary with Windows: file names travel as UTF-8 inside our programs and as
// UTF-16 to the system, and a system error number becomes words a user can act on.
#pragma once

#include <string>

namespace host {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);

// "no such file", "access denied", "the disk is full", ... for GetLastError's number; the
// system's own wording, with the number, for the rarer ones.
std::string systemErrorText(unsigned long code);

}  // namespace host
