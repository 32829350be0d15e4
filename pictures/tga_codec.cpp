// TGA: the header and, for run-length pictures, every packet are walked here, so that a file too
// short for its pixels is refused; stb decodes the pixels. Written uncompressed, top row first:
// 8-bit grey, 24-bit BGR or 32-bit BGRA (grey with alpha as BGRA).
#include <string.h>

#include <limits.h>

#include "codecs.h"
#include "stb_pixels.h"

namespace pictures {

bool decodeTga(const uint8_t* b, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    const std::string cut = "truncated TGA: the file ends at byte " + grouped(size);
    if (size < 18) return fail(error, cut + ", inside its header");
    const int idLength = b[0], colourMapType = b[1], type = b[2], depth = b[16];
    const uint64_t width = readLittle16(b + 12), height = readLittle16(b + 14);
    const uint64_t mapBytes = colourMapType ? uint64_t(readLittle16(b + 5)) * ((b[7] + 7) / 8) : 0;
    info->bitsPerChannel = 8;
    const int planes = type == 3 || type == 11 ? 1 : depth == 32 || (colourMapType && b[7] == 32) ? 4 : 3;
    if (!checkPictureSize(Format::Tga, width, height, planes, uint64_t(INT_MAX), error)) return false;
    uint64_t at = 18 + uint64_t(idLength) + mapBytes;
    if (at > size) return fail(error, cut + ", inside its header");
    const uint64_t pixelBytes = (uint64_t(depth) + 7) / 8, pixels = width * height;
    if (type < 8) {
        if (at + pixels * pixelBytes > size)
            return fail(error, cut + " but its pixels need " + grouped(at + pixels * pixelBytes) + " bytes");
    } else {
        // Packets: a count byte, then one pixel repeated or that many pixels.
        for (uint64_t done = 0; done < pixels;) {
            if (at >= size)
                return fail(error,
                            cut + " after " + grouped(done) + " of its " + grouped(pixels) + " pixels");
            const int head = b[at++];
            const uint64_t count = uint64_t(head & 0x7F) + 1;
            const uint64_t body = head & 0x80 ? pixelBytes : count * pixelBytes;
            if (at + body > size)
                return fail(error,
                            cut + " after " + grouped(done) + " of its " + grouped(pixels) + " pixels");
            at += body;
            done += count;
        }
    }
    int w = 0, h = 0, channels = 0;
    uint8_t* decoded =
        stbi_load_from_memory(b, int(size > size_t(INT_MAX) ? INT_MAX : size), &w, &h, &channels, 0);
    return takeDecoded(decoded, w, h, channels, "TGA", out, error);
}

bool encodeTga(const PictureView& p, std::vector<uint8_t>* out, std::string* error) {
    if (p.width > 65535 || p.height > 65535) return fail(error, "the picture is too large for TGA");
    const bool grey = p.planes == 1;
    const int bytes = grey ? 1 : p.planes == 3 ? 3 : 4;
    uint8_t header[18] = {0};
    header[2] = grey ? 3 : 2;  // uncompressed grey or true colour
    header[12] = uint8_t(p.width), header[13] = uint8_t(p.width >> 8);
    header[14] = uint8_t(p.height), header[15] = uint8_t(p.height >> 8);
    header[16] = uint8_t(bytes * 8);
    header[17] = uint8_t(0x20 | (bytes == 4 ? 8 : 0));  // top row first; alpha bits
    out->assign(header, header + 18);
    const size_t count = size_t(p.width) * p.height;
    out->resize(18 + count * bytes);
    putBgrPixels(p.pixels, count, p.planes, out->data() + 18);
    return true;
}

}  // namespace pictures
