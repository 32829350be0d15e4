// The command-line host's picture readers (PNG, BMP, TGA, JPEG) on arbitrary bytes, through the
// step that turns a file's bytes into a picture. No read outside the bytes, no fault; a picture
// that comes back has the size it says, and a refusal has a reason.
//
// The side limit is lower than the host's 32767, so that a tiny file cannot ask for gigabytes:
// the code that refuses larger pictures is the same, and the decoders run alike below it.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz_check.h"
#include "picture_codec.h"

namespace {

const int32_t kFuzzMaxSide = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pictures::limitPictureSides(kFuzzMaxSide);
    pictures::Picture picture;
    pictures::PictureInfo info;
    std::string error;
    if (!pictures::decodePicture(data, size, &picture, &info, &error)) {
        FUZZ_REQUIRE(!error.empty(), "%zu bytes refused without a reason", size);
        return 0;
    }
    FUZZ_REQUIRE(picture.width > 0 && picture.height > 0, "a %dx%d picture", picture.width, picture.height);
    FUZZ_REQUIRE(picture.width <= kFuzzMaxSide && picture.height <= kFuzzMaxSide,
                 "a %dx%d picture passed the limit", picture.width, picture.height);
    FUZZ_REQUIRE(picture.planes >= 1 && picture.planes <= 4, "%d planes", picture.planes);
    FUZZ_REQUIRE(picture.pixels.size() == size_t(picture.width) * picture.height * picture.planes,
                 "%zu bytes of pixels for %dx%dx%d", picture.pixels.size(), picture.width, picture.height,
                 picture.planes);
    return 0;
}
