// Taking the pixels stb decoded, for the codecs it reads for us.
#pragma once

#include "codecs.h"
#include "stb_image.h"

namespace pictures {

// Why stb last refused a picture; some of its refusals leave no reason at all.
inline std::string stbReason() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "no reason given";
}

// stb's decoded pixels become the picture: copied into `out`, and stb's block freed. False, with
// stb's reason, when it decoded nothing.
inline bool takeDecoded(uint8_t* pixels, int width, int height, int planes, const char* format, Picture* out,
                        std::string* error) {
    if (!pixels) return fail(error, std::string("damaged ") + format + " (" + stbReason() + ")");
    out->width = width;
    out->height = height;
    out->planes = planes;
    out->pixels.assign(pixels, pixels + size_t(width) * height * planes);
    stbi_image_free(pixels);
    return true;
}

}  // namespace pictures
