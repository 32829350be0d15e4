// A picture as the host holds it: rows of `width` pixels, `planes` interleaved bytes each.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Picture {
    int32_t width;
    int32_t height;
    int32_t planes;
    uint8_t* bytes;  // null when there is no memory
};

Picture newPicture(int32_t width, int32_t height, int32_t planes);  // zero-filled
Picture copyOf(const Picture& picture);
void freePicture(Picture& picture);
inline size_t rowBytes(const Picture& p) { return size_t(p.width) * size_t(p.planes); }
inline uint8_t* pixelAt(const Picture& p, int32_t x, int32_t y) {
    return p.bytes + size_t(y) * rowBytes(p) + size_t(x) * size_t(p.planes);
}
// Bytes that differ from pixel to pixel and plane to plane, so that any misplaced byte shows;
// every byte value occurs.
void fillWithPattern(Picture& picture);
