// Pictures as Windows itself decodes them: a module's bitmap loaded the way a picture control
// loads it, or an icon image made into an icon, read back as 0xRRGGBB pixels, top row first.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

namespace gdi_raster {

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row from the top

    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Empty (width 0) when Windows cannot load the bitmap.
Raster loadBitmap(HMODULE module, int id);

struct IconImage {
    Raster colour;
    Raster mask;  // white where transparent
};

// Empty when Windows refuses the icon resource bytes.
IconImage loadIcon(const std::vector<uint8_t>& resource, int size);

inline int red(uint32_t p) { return int(p >> 16) & 0xFF; }
inline int green(uint32_t p) { return int(p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return int(p) & 0xFF; }

}  // namespace gdi_raster
