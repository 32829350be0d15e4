// The one way velloway-host tells the user what went wrong.
#include <stdio.h>

#include "commands.h"

namespace cli {

int report(int code, const std::string& message) {
    fprintf(stderr, "velloway-host: %s\n", message.c_str());
    fflush(stderr);
    return code;
}

std::string largerPicturesHint() {
    return sizeof(void*) == 4 ? "; the 64-bit velloway-host takes larger pictures" : "";
}

}  // namespace cli
