/*
 * Loads and saves whole pictures, joining the byte-level codecs to file reading and replacing, and
 * words the reasons for refusal. Loading reads the file into memory, decodes it and checks its
 * size before touching the caller's picture. Saving encodes everything in memory before going near
 * the target file.
 */
#include "picture_io.h"

#include "file_access.h"

namespace cli {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

std::string unreadablePicture(const std::string& path, const std::string& why) {
    // The decoder's wording decides the prefix: "truncated BMP: ..." gains "cannot decode the
    // picture: ", while a reason such as run-length compression follows the path directly.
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

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, pictures::PictureInfo* info,
                 std::string* error) {
    std::vector<uint8_t> file;
    if (!readFileBytes(path, kMaxPictureFileBytes, &file, error)) return false;
    pictures::Picture decoded;
    if (!pictures::decodePicture(file.data(), file.size(), &decoded, info, error))
        return fail(error, unreadablePicture(path, *error));
    if (decoded.width > maxSide || decoded.height > maxSide)
        return fail(error, pictureTooLarge(path, decoded.width, decoded.height, maxSide));
    // Nothing in `out` changes before this point, so a refused file leaves it as it was; `info`
    // has no such guarantee.
    out->width = decoded.width;
    out->height = decoded.height;
    out->planes = decoded.planes;
    // Swapped to avoid copying the pixels; the old ones are freed with `decoded`.
    out->pixels.swap(decoded.pixels);
    // A reused Picture must not keep the mask of the one before.
    out->mask.clear();
    return true;
}

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error) {
    pictures::PictureInfo info;
    return loadPicture(path, maxSide, out, &info, error);
}

bool savePicture(const std::string& path, const Picture& picture, const pictures::PictureInfo& carried,
                 pictures::Format format, std::string* error) {
    // Only borrows the pixels, so `picture` must stay unchanged until encoding is done.
    const pictures::PictureView source = {picture.width, picture.height, picture.planes,
                                          picture.pixels.data(), picture.pixels.size()};
    std::vector<uint8_t> bytes;
    if (!pictures::encodePicture(source, carried, format, &bytes, error))
        return fail(error, unwritablePicture(path, format, *error));
    // Written beside the target and renamed over it only when complete.
    return replaceFile(path, bytes.data(), bytes.size(), error);
}

// Passes an empty PictureInfo, so no profile or resolution is carried over.
bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    return savePicture(path, picture, pictures::PictureInfo(), pictures::Format::Png, error);
}

}  // namespace cli
