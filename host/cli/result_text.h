// What a filter's result code means, in the words a user reads.
#pragma once

#include <string>

namespace cli {

// "-128 (cancelled)", "-108 (out of memory)", "3 (the filter has reported it)", ...
std::string describeResult(int code);

}  // namespace cli
