// Whether two names reach the same file, however each is spelt (relative, Z:\..., /unix/...,
// another case, another link to it).
#pragma once

#include <string>

namespace cli {

bool sameFile(const std::string& a, const std::string& b);

}  // namespace cli
