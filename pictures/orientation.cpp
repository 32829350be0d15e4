// EXIF orientation: found in the TIFF structure of an EXIF block, applied so that the picture
// comes out as it is displayed.
#include <string.h>

#include "codecs.h"

namespace pictures {

int exifOrientation(const uint8_t* tiff, size_t size) {
    if (size < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](size_t at) { return little ? readLittle16(tiff + at) : readBig16(tiff + at); };
    auto u32 = [&](size_t at) { return little ? readLittle32(tiff + at) : readBig32(tiff + at); };
    if (u16(2) != 42) return 1;
    const size_t ifd = u32(4);
    if (ifd > size - 2) return 1;
    const size_t entries = u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + i * 12;
        if (e + 12 > size) return 1;  // (size - 12 would wrap below 12 bytes)
        // Tag 0x0112, type SHORT, one value, held in the entry itself.
        if (u16(e) == 0x0112 && u16(e + 2) == 3 && u32(e + 4) == 1) {
            const int v = u16(e + 8);
            return v >= 1 && v <= 8 ? v : 1;
        }
    }
    return 1;
}

void applyOrientation(int orientation, Picture* picture) {
    if (orientation <= 1 || orientation > 8) return;
    const int32_t w = picture->width, h = picture->height, planes = picture->planes;
    const bool swaps = orientation >= 5;  // 5 to 8 turn the picture by a quarter
    const int32_t ow = swaps ? h : w, oh = swaps ? w : h;
    std::vector<uint8_t> out(picture->pixels.size());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = picture->pixels.data() + size_t(y) * w * planes;
        for (int32_t x = 0; x < w; ++x, src += planes) {
            // Where stored pixel (x, y) is displayed.
            int32_t dx = x, dy = y;
            switch (orientation) {
            case 2:
                dx = w - 1 - x;
                break;
            case 3:
                dx = w - 1 - x;
                dy = h - 1 - y;
                break;
            case 4:
                dy = h - 1 - y;
                break;
            case 5:
                dx = y;
                dy = x;
                break;
            case 6:
                dx = h - 1 - y;
                dy = x;
                break;
            case 7:
                dx = h - 1 - y;
                dy = w - 1 - x;
                break;
            case 8:
                dx = y;
                dy = w - 1 - x;
                break;
            default:
                break;
            }
            memcpy(out.data() + (size_t(dy) * ow + dx) * planes, src, size_t(planes));
        }
    }
    picture->pixels.swap(out);
    picture->width = ow;
    picture->height = oh;
}

}  // namespace pictures
