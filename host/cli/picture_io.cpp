#include "picture_io.h"

#include "file_access.h"

namespace cli {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

// Files beyond this are not read: no picture this host takes comes near it compressed.
const uint64_t kMaxFileBytes = 0x40000000;

}  // namespace

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, pictures::PictureInfo* info,
                 std::string* error) {
    std::vector<uint8_t> file;
    if (!readFileBytes(path, kMaxFileBytes, &file, error)) return false;
    pictures::Picture decoded;
    if (!pictures::decodePicture(file.data(), file.size(), &decoded, info, error)) {
        const bool damaged =
            error->find("truncated") != std::string::npos || error->find("damaged") != std::string::npos;
        return fail(error, path + ": " + (damaged ? "cannot decode the picture: " : "") + *error);
    }
    if (decoded.width > maxSide || decoded.height > maxSide)
        return fail(error, path + ": " + std::to_string(decoded.width) + "x" +
                               std::to_string(decoded.height) + " is too large; at most " +
                               std::to_string(maxSide) + " pixels a side");
    out->width = decoded.width;
    out->height = decoded.height;
    out->planes = decoded.planes;
    out->pixels.swap(decoded.pixels);
    out->mask.clear();
    return true;
}

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error) {
    pictures::PictureInfo info;
    return loadPicture(path, maxSide, out, &info, error);
}

bool savePicture(const std::string& path, const Picture& picture, const pictures::PictureInfo& carried,
                 pictures::Format format, std::string* error) {
    const pictures::PictureView source = {picture.width, picture.height, picture.planes,
                                          picture.pixels.data(), picture.pixels.size()};
    std::vector<uint8_t> bytes;
    if (!pictures::encodePicture(source, carried, format, &bytes, error))
        return fail(error, path + ": cannot write as " + pictures::formatName(format) + ": " + *error);
    // Written beside the target and renamed over it only when complete.
    return replaceFile(path, bytes.data(), bytes.size(), error);
}

bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    return savePicture(path, picture, pictures::PictureInfo(), pictures::Format::Png, error);
}

}  // namespace cli
