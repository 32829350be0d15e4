// The arguments of `velloway-host run`, parsed and checked without touching any file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

struct AreaRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

struct RunOptions {
    std::string plugin, input, output;
    bool hasRect = false;
    AreaRect rect;
    uint8_t background[3] = {255, 255, 255};  // white unless asked otherwise
    bool protectTransparency = false;
    uint32_t timeoutSeconds = 600;         // the longest one call into the module may take
    std::string trace;                     // where to write the calls the module made; empty: nowhere
    std::string hostProfile = "velloway";  // the way of a real host to drive the module (hosts)
};

// False with a one-line reason on any unknown, missing, repeated or malformed argument. "--"
// ends the options: what follows are file names, also those that begin with '-'.
bool parseRunOptions(const std::vector<std::string>& args, RunOptions* out, std::string* error);

// Whole seconds from 1 to 999999999.
bool parseSeconds(const std::string& text, uint32_t* out, std::string* error);
// "X,Y,W,H": four decimal integers up to 32767, X and Y from 0, W and H from 1.
bool parseRect(const std::string& text, AreaRect* out, std::string* error);
// "RRGGBB": six hexadecimal digits.
bool parseColour(const std::string& text, uint8_t out[3], std::string* error);
// The rectangle lies inside a picture of the given size.
bool rectFits(const AreaRect& rect, int32_t width, int32_t height, std::string* error);

}  // namespace cli
