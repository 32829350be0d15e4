// The bytes of a PNG file as the tests build them by hand: big-endian words and chunks with
// their CRC, so that a fixture can hold exactly the damage a test is about.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <vector>

namespace png_chunks {

inline void big32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(v >> s));
}

// One chunk: its length, type, data and the CRC over type and data.
inline void pngChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    big32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    big32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

}  // namespace png_chunks
