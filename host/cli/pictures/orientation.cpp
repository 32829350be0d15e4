// EXIF orientation, applied so that the picture comes out as it is displayed.
#include <string.h>

#include "codecs.h"

namespace pictures {

// Each stored pixel is sent forward to its displayed place in a second buffer, because moving
// pixels in place would overwrite ones not yet read. Orientation 1 and values outside 1 to 8 leave
// the picture untouched.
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
                // With w = 3 and h = 2 the output is 2 wide and 3 high: stored (0, 0) lands at (1,
                // 0) and stored (2, 1) at (0, 2).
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
            // Rows of the output are ow pixels long, not w; the two differ when a picture that is
            // not square turns by a quarter.
            memcpy(out.data() + (size_t(dy) * ow + dx) * planes, src, size_t(planes));
        }
    }
    picture->pixels.swap(out);
    picture->width = ow;
    picture->height = oh;
}

}  // namespace pictures
