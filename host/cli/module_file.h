// A module file as a host first meets it: its property list, read from the file's resources
// without loading the module for execution, so none of its code runs.
#pragma once

#include <string>

#include "property_list.h"

namespace cli {

// False with a one-line reason when the file is missing, is not a Windows module, or carries
// no readable property list.
bool readModuleProperties(const std::string& path, PropertyList* out, std::string* error);

}  // namespace cli
