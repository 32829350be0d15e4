// Noise pictures of the host's types, and reading the probe's comma-separated fields.
#pragma once

#include <stdlib.h>

#include <string>
#include <vector>

#include "picture_file.h"
#include "pspi_host.h"
#include "seeded_random.h"

namespace realhost {

inline Picture noisePicture(int32_t width, int32_t height, int type, int channels, uint32_t seed) {
    Picture p;
    p.width = width, p.height = height, p.type = type, p.channels = channels;
    testing_support::SeededRandom random(seed);
    p.pixels = random.bytes(size_t(width) * height * channels);
    return p;
}

// "1,2,3,4" as numbers.
inline std::vector<long> numbers(const std::string& s) {
    std::vector<long> v;
    const char* p = s.c_str();
    while (*p) {
        char* end = nullptr;
        v.push_back(strtol(p, &end, 10));
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
    }
    return v;
}

// FNV-1a, as the probe hashes each delivered row.
inline uint32_t hashBytes(const std::vector<uint8_t>& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

}  // namespace realhost
