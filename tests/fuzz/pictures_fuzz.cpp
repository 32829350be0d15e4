// The command-line host's picture readers (PNG, BMP, TGA, JPEG) on arbitrary bytes, through the
// step that turns a file's bytes into a picture. No read outside the bytes, no fault; a picture
// that comes back has the size it says, and a refusal has a reason. The same bytes read row by
// row give the same pixels, and fail wherever the whole read fails.
//
// The side limit is lower than the host's 32767, so that a tiny file cannot ask for gigabytes:
// the code that refuses larger pictures is the same, and the decoders run alike below it.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "picture_codec.h"

namespace {

const int32_t kFuzzMaxSide = 2048;

// Reads the rows one by one where the format allows; true when every row came.
bool readRows(const uint8_t* data, size_t size, bool* streamed, pictures::Picture* out) {
    pictures::PictureInfo info;
    std::string error;
    std::unique_ptr<pictures::RowReader> reader = pictures::openRowReader(data, size, &info, &error);
    *streamed = reader != nullptr || !error.empty();
    if (!reader) return false;
    out->width = reader->width;
    out->height = reader->height;
    out->planes = reader->planes;
    const size_t length = size_t(reader->width) * reader->planes;
    out->pixels.assign(length * reader->height, 0);
    for (int32_t y = 0; y < reader->height; ++y)
        if (!reader->next(out->pixels.data() + length * y, &error)) {
            FUZZ_REQUIRE(!error.empty(), "row %d refused without a reason", y);
            return false;
        }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pictures::limitPictureSides(kFuzzMaxSide);
    pictures::Picture picture, rows;
    pictures::PictureInfo info;
    std::string error;
    bool streamed = false;
    const bool rowsRead = readRows(data, size, &streamed, &rows);
    if (!pictures::decodePicture(data, size, &picture, &info, &error)) {
        FUZZ_REQUIRE(!error.empty(), "%zu bytes refused without a reason", size);
        FUZZ_REQUIRE(!rowsRead, "%zu bytes refused whole but read row by row", size);
        return 0;
    }
    if (rowsRead)
        FUZZ_REQUIRE(rows.width == picture.width && rows.height == picture.height &&
                         rows.planes == picture.planes && rows.pixels == picture.pixels,
                     "%zu bytes read row by row differ from the whole read", size);
    FUZZ_REQUIRE(picture.width > 0 && picture.height > 0, "a %dx%d picture", picture.width, picture.height);
    FUZZ_REQUIRE(picture.width <= kFuzzMaxSide && picture.height <= kFuzzMaxSide,
                 "a %dx%d picture passed the limit", picture.width, picture.height);
    FUZZ_REQUIRE(picture.planes >= 1 && picture.planes <= 4, "%d planes", picture.planes);
    FUZZ_REQUIRE(picture.pixels.size() == size_t(picture.width) * picture.height * picture.planes,
                 "%zu bytes of pixels for %dx%dx%d", picture.pixels.size(), picture.width, picture.height,
                 picture.planes);
    return 0;
}
