// The picture a host filters, on its own so that code without Windows can use it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace host {

// Planes interleaved, one byte a plane; an optional mask of one byte a pixel.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> mask;

    Image() = default;
    Image(int32_t w, int32_t h, int32_t p) : width(w), height(h), planes(p), pixels(size_t(w) * h * p) {}
    uint8_t* at(int32_t x, int32_t y) { return pixels.data() + (size_t(y) * width + x) * planes; }
    const uint8_t* at(int32_t x, int32_t y) const { return pixels.data() + (size_t(y) * width + x) * planes; }
};

}  // namespace host
