#include "picture_io.h"

#include "file_access.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace cli {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    return readFileBytes(path, 0x40000000, out, error);
}

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

bool loadPicture(const std::string& path, int32_t maxSide, Picture* out, std::string* error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, &file, error)) return false;
    if (file.size() > 0x7FFFFFFF) return fail(error, path + ": too large to read");
    const int length = int(file.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), length, &w, &h, &channels))
        return fail(error, path + ": not a picture this host reads (PNG, BMP, TGA or JPEG)");
    if (w > maxSide || h > maxSide)
        return fail(error, path + ": " + std::to_string(w) + "x" + std::to_string(h) +
                               " is too large; the filter interface allows at most " +
                               std::to_string(maxSide) + " pixels a side");
    uint8_t* pixels = stbi_load_from_memory(file.data(), length, &w, &h, &channels, 0);
    if (pixels == nullptr)
        return fail(error, path + ": cannot decode the picture (" + stbi_failure_reason() + ")");
    *out = Picture(w, h, channels);
    out->pixels.assign(pixels, pixels + size_t(w) * h * channels);
    stbi_image_free(pixels);
    return true;
}

bool savePng(const std::string& path, const Picture& picture, std::string* error) {
    std::vector<uint8_t> png;
    if (!stbi_write_png_to_func(appendBytes, &png, picture.width, picture.height, picture.planes,
                                picture.pixels.data(), picture.width * picture.planes))
        return fail(error, path + ": cannot encode the picture as PNG");
    return replaceFile(path, png.data(), png.size(), error);
}

}  // namespace cli
