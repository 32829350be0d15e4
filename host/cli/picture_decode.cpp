// Pictures from the bytes of their files, through stb (PNG, BMP, TGA, JPEG).
#include "picture_io.h"

#include "stb_image.h"

namespace cli {

namespace {

bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

bool decodePicture(const uint8_t* bytes, size_t size, int32_t maxSide, Picture* out,
                   std::string* error) {
    // stb takes the length as an int, and this is the largest value one holds.
    if (size > 0x7FFFFFFF) return fail(error, "too large to read");
    const int length = int(size);
    int w = 0, h = 0, channels = 0;
    // Reads the dimensions without decoding, so an oversized picture is refused before memory for
    // its pixels is allocated. A side of exactly `maxSide` passes.
    if (!stbi_info_from_memory(bytes, length, &w, &h, &channels))
        return fail(error, "not a picture this host reads (PNG, BMP, TGA or JPEG)");
    if (w > maxSide || h > maxSide)
        return fail(error, std::to_string(w) + "x" + std::to_string(h) +
                               " is too large; the filter interface allows at most " +
                               std::to_string(maxSide) + " pixels a side");
    // The final 0 keeps the file's own channel count. Rows come back without padding, so a 3x2 RGB
    // picture is 18 bytes.
    uint8_t* pixels = stbi_load_from_memory(bytes, length, &w, &h, &channels, 0);
    if (pixels == nullptr)
        return fail(error, std::string("cannot decode the picture (") + stbi_failure_reason() + ")");
    *out = Picture(w, h, channels);
    out->pixels.assign(pixels, pixels + size_t(w) * h * channels);
    // The pixels have been copied out by now; stb's buffer has to go back through stb.
    stbi_image_free(pixels);
    return true;
}

}  // namespace cli
