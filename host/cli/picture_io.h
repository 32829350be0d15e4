// Reading and writing pictures: PNG, BMP, TGA or JPEG in, PNG out, one byte a channel.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "image.h"

namespace cli {

// Pictures are our host's images: channels interleaved one byte each (`planes`: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGB and alpha).
using Picture = host::Image;

// The file is opened read-only and never written. Pictures beyond `maxSide` pixels in either
// direction are refused before they are decoded. False with a one-line reason.
bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error);

// The decoding step of loadPicture on the bytes of a file (picture_decode.cpp, which needs no
// Windows, so it also runs in the native fuzzing builds). False with a one-line reason.
bool decodePicture(const uint8_t* bytes, size_t size, int32_t maxSide, Picture* out,
                   std::string* error);

// Writes (or replaces) `path` as PNG with the picture's channels. False with a reason.
bool savePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace cli
