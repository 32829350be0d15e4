// Whole images through our host: each real module against a module whose kernel does nothing.
#pragma once

#include <string>

namespace bench {

// pluginDir and nullModule are Windows paths; side is the image's width and height.
void runImageBenchmarks(const std::string& pluginDir, const std::string& nullModule, int side);

}  // namespace bench
