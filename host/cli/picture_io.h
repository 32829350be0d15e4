// Reading and writing picture files: PNG, JPEG, BMP or TGA, one byte a channel. The decoding
// and encoding are the byte functions of pictures/picture_codec.h; this file adds the files.
#pragma once

#include <stdint.h>

#include <string>

#include "filter_host.h"
#include "picture_codec.h"

namespace cli {

// Pictures are our host's images: channels interleaved one byte each (`planes`: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGB and alpha).
using Picture = host::Image;

// Files beyond this are not read: no picture this host takes comes near it compressed.
const uint64_t kMaxPictureFileBytes = 0x40000000;

// The one-line reasons a picture file is refused or cannot be written, naming the file, for
// whole pictures and for those read and written row by row alike.
std::string unreadablePicture(const std::string& path, const std::string& why);
std::string pictureTooLarge(const std::string& path, int32_t width, int32_t height, int32_t maxSide);
std::string unwritablePicture(const std::string& path, pictures::Format format, const std::string& why);

// Writes (or replaces) `path` in `format`, with the colour profile and resolution of
// `carried` where the format holds them. False with a reason.
bool savePicture(const std::string& path, const Picture& picture, const pictures::PictureInfo& carried,
                 pictures::Format format, std::string* error);

// Writes (or replaces) `path` as PNG with the picture's channels. False with a reason.
bool savePng(const std::string& path, const Picture& picture, std::string* error);

}  // namespace cli
