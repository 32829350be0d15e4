/*
 * Words the messages for picture files that fail and saves whole pictures. savePng goes through
 * savePicture, which encodes in memory first and hands the bytes to replaceFile, so a failed
 * encoding leaves the target untouched.
 */
#include "picture_io.h"
#include "commands.h"

#include "file_access.h"

namespace cli {

namespace {}  // namespace

std::string unreadablePicture(const std::string& path, const std::string& why) {
    // The reason's own wording decides: "truncated data" for a.jpg gives "a.jpg: cannot decode the
    // picture: truncated data", while "not a picture" gives "a.jpg: not a picture". Rewording a
    // decoder's message can therefore change the line.
    const bool damaged =
        why.find("truncated") != std::string::npos || why.find("damaged") != std::string::npos;
    return path + ": " + (damaged ? "cannot decode the picture: " : "") + why;
}

std::string pictureTooLarge(const std::string& path, int32_t width, int32_t height, int32_t maxSide) {
    return path + ": " + std::to_string(width) + "x" + std::to_string(height) + " is too large; at most " +
           std::to_string(maxSide) + " pixels a side";
}

std::string unwritablePicture(const std::string& path, pictures::Format format, const std::string& why) {
    return path + ": cannot write as " + pictures::formatName(format) + ": " + why;
}

bool savePicture(const std::string& path, const Picture& picture, const pictures::PictureInfo& carried,
                 pictures::Format format, std::string* error) {
    // The view only points at the picture's pixels, so the picture must stay unchanged until
    // encoding ends.
    const pictures::PictureView source = {picture.width, picture.height, picture.planes,
                                          picture.pixels.data(), picture.pixels.size()};
    std::vector<uint8_t> bytes;
    if (!pictures::encodePicture(source, carried, format, &bytes, error))
        return fail(error, unwritablePicture(path, format, *error));
    // Written beside the target and renamed over it only when complete.
    return replaceFile(path, bytes.data(), bytes.size(), error);
}

bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    return savePicture(path, picture, pictures::PictureInfo(), pictures::Format::Png, error);
}

}  // namespace cli
