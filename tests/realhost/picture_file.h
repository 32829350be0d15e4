// The pictures the driver and its tests exchange: a small header (width, height, the host's
// picture type, bytes per pixel) and the rows, tightly packed, top row first.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace realhost {

struct Picture {
    int32_t width = 0, height = 0, type = 0, channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t* at(int32_t x, int32_t y) { return &pixels[(size_t(y) * width + x) * channels]; }
    const uint8_t* at(int32_t x, int32_t y) const { return &pixels[(size_t(y) * width + x) * channels]; }
    int32_t stride() const { return width * channels; }
};

inline bool writePicture(const std::string& path, const Picture& p) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const int32_t header[4] = {p.width, p.height, p.type, p.channels};
    bool ok = fwrite(header, sizeof header, 1, f) == 1 &&
              (p.pixels.empty() || fwrite(p.pixels.data(), p.pixels.size(), 1, f) == 1);
    return (fclose(f) == 0) && ok;
}

inline bool readPicture(const std::string& path, Picture* p) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    int32_t header[4];
    bool ok = fread(header, sizeof header, 1, f) == 1 && header[0] > 0 && header[1] > 0 && header[3] > 0 &&
              header[0] <= 4096 && header[1] <= 4096 && header[3] <= 4;
    if (ok) {
        p->width = header[0], p->height = header[1], p->type = header[2], p->channels = header[3];
        p->pixels.assign(size_t(p->width) * p->height * p->channels, 0);
        ok = fread(p->pixels.data(), p->pixels.size(), 1, f) == 1;
    }
    fclose(f);
    return ok;
}

}  // namespace realhost
