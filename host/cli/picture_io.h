// Reading and writing pictures: PNG, BMP, TGA or JPEG in, PNG out, one byte a channel.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace cli {

// Channels interleaved: 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    std::vector<uint8_t> pixels;
};

// The file is opened read-only and never written. Pictures beyond `maxSide` pixels in either
// direction are refused before they are decoded. False with a one-line reason.
bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error);

// Writes (or replaces) `path` as PNG with the picture's channels. False with a reason.
bool savePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace cli
