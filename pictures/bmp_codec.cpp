// BMP: the header is read here (so that a file too short for its pixels is refused, and the
// resolution and an embedded colour profile are found); stb decodes the pixels. Written as 8-bit
// grey with a palette, 24-bit BGR, or 32-bit BGRA with a version 5 header, bottom row first.
#include <string.h>

#include <limits.h>

#include "codecs.h"
#include "stb_pixels.h"

namespace pictures {

namespace {

const uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
const uint32_t kSRGB = 0x73524742;             // 'sRGB'

// Every palette entry grey: stb hands such a picture over as RGB, but it is a grey picture.
bool greyPalette(const uint8_t* b, size_t size, size_t paletteAt, uint32_t entries, int entryBytes) {
    if (entries == 0 || paletteAt + size_t(entries) * entryBytes > size) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = b + paletteAt + size_t(i) * entryBytes;
        if (e[0] != e[1] || e[1] != e[2]) return false;
    }
    return true;
}

// Only bit fields with an alpha mask give a BMP transparency, and stb reads that mask from a
// version 4 or 5 header only; without compression the fourth byte of a 32-bit pixel is unused.
bool alphaMask(const uint8_t* b, uint32_t headerSize, uint32_t compression) {
    return compression == 3 && headerSize >= 108 && readLittle32(b + 14 + 52) != 0;
}

// The palette entries stb reads for a picture of up to 8 bits a pixel: as many as fit between
// the header and the pixels, whatever the header's count says.
int64_t paletteEntries(uint32_t offset, uint32_t headerSize) {
    const int64_t room = int64_t(offset) - 14 - (headerSize == 12 ? 24 : int64_t(headerSize));
    return headerSize == 12 ? room / 3 : room >> 2;
}

// stb fills that many entries of a table of 256 and looks up whatever a pixel names: a pixel
// past the palette would be given the colour of memory never written. Such a file is refused.
bool palettePixelsFit(const uint8_t* b, uint32_t offset, int64_t entries, uint64_t width, uint64_t height,
                      int bpp, uint64_t stride, std::string* error) {
    if (entries < 1 || entries > 256)
        return fail(error, "damaged BMP: its pixels begin at byte " + grouped(offset) +
                               ", which leaves room for " + std::to_string(entries < 0 ? 0 : entries) +
                               " palette entries");
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = b + offset + y * stride;
        for (uint64_t x = 0; x < width; ++x) {
            const uint64_t bit = x * uint64_t(bpp);
            const int index = (row[bit >> 3] >> (8 - bpp - (bit & 7))) & ((1 << bpp) - 1);
            if (index >= entries)
                return fail(error, "damaged BMP: a pixel names colour " + std::to_string(index) +
                                       " of a palette of " + std::to_string(entries));
        }
    }
    return true;
}

}  // namespace

bool decodeBmp(const uint8_t* b, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    const std::string cut = "truncated BMP: the file ends at byte " + grouped(size);
    if (size < 18) return fail(error, cut + ", inside its header");
    const uint32_t offset = readLittle32(b + 10), headerSize = readLittle32(b + 14);
    if (size < 14 + size_t(headerSize) || headerSize < 12) return fail(error, cut + ", inside its header");
    uint64_t width, height;
    int bpp;
    uint32_t compression = 0;
    if (headerSize == 12) {
        width = readLittle16(b + 18);
        height = readLittle16(b + 20);
        bpp = readLittle16(b + 24);
    } else {
        if (headerSize < 40) return fail(error, "damaged BMP: a header of " + grouped(headerSize) + " bytes");
        const int32_t w = int32_t(readLittle32(b + 18)), h = int32_t(readLittle32(b + 22));
        if (w <= 0 || h == 0 || h == INT32_MIN)
            return fail(error,
                        "damaged BMP: it claims " + std::to_string(w) + "x" + std::to_string(h) + " pixels");
        width = uint64_t(w);
        height = uint64_t(h < 0 ? -int64_t(h) : h);
        bpp = readLittle16(b + 28);
        compression = readLittle32(b + 30);
        const uint32_t xppm = readLittle32(b + 38), yppm = readLittle32(b + 42);
        if (xppm && yppm) {
            info->pixelsPerMetreX = xppm;
            info->pixelsPerMetreY = yppm;
        }
    }
    info->bitsPerChannel = 8;
    if (compression == 1 || compression == 2)
        return fail(error, "BMP with run-length compression, which this host does not read");
    if (compression != 0 && compression != 3)
        return fail(error, "BMP with compression method " + std::to_string(compression) +
                               ", which this host does not read");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fail(error, "damaged BMP: " + std::to_string(bpp) + " bits a pixel");
    if (!checkPictureSize(Format::Bmp, width, height, bpp == 32 ? 4 : 3, uint64_t(INT_MAX), error))
        return false;
    const uint64_t stride = (width * uint64_t(bpp) + 31) / 32 * 4;
    const uint64_t needed = uint64_t(offset) + stride * height;
    if (needed > size) return fail(error, cut + " but its pixels need " + grouped(needed) + " bytes");
    const int64_t entries = bpp <= 8 ? paletteEntries(offset, headerSize) : 0;
    if (bpp <= 8 && !palettePixelsFit(b, offset, entries, width, height, bpp, stride, error)) return false;

    if (headerSize >= 124 && readLittle32(b + 14 + 56) == kEmbeddedProfile) {
        const uint64_t at = 14 + uint64_t(readLittle32(b + 14 + 112)), length = readLittle32(b + 14 + 116);
        if (at + length > size) return fail(error, cut + ", inside its colour profile");
        info->iccProfile.assign(b + at, b + at + length);
    }

    int w = 0, h = 0, channels = 0;
    uint8_t* pixels = stbi_load_from_memory(b, int(size), &w, &h, &channels, 0);
    if (!takeDecoded(pixels, w, h, channels, "BMP", out, error)) return false;
    const size_t count = size_t(w) * h;
    const int entryBytes = headerSize == 12 ? 3 : 4;
    if (bpp <= 8 && channels == 3 && greyPalette(b, size, 14 + headerSize, uint32_t(entries), entryBytes)) {
        // A grey palette's colours are three equal bytes: one of them is the grey.
        for (size_t i = 0; i < count; ++i) out->pixels[i] = out->pixels[i * 3];
        out->pixels.resize(count);
        out->planes = 1;
    } else if (channels == 4 && !alphaMask(b, headerSize, compression)) {
        // stb reads the unused fourth byte of 32-bit pixels as alpha: the picture is opaque.
        for (size_t i = 0; i < count; ++i) memmove(&out->pixels[i * 3], &out->pixels[i * 4], 3);
        out->pixels.resize(count * 3);
        out->planes = 3;
    }
    return true;
}

bool encodeBmp(const PictureView& p, const PictureInfo& carried, std::vector<uint8_t>* out,
               std::string* error) {
    const bool alpha = p.planes == 2 || p.planes == 4;
    const bool grey = p.planes == 1;
    const int bpp = grey ? 8 : alpha ? 32 : 24;
    const bool v5 = alpha || !carried.iccProfile.empty();
    const uint32_t headerSize = v5 ? 124 : 40;
    const uint32_t palette = grey ? 256 * 4 : 0;
    const uint64_t stride = (uint64_t(p.width) * bpp + 31) / 32 * 4;
    const uint64_t pixelBytes = stride * uint64_t(p.height);
    const uint32_t offset = 14 + headerSize + palette;
    const uint64_t total = offset + pixelBytes + carried.iccProfile.size();
    if (total > 0xFFFFFFFFu) return fail(error, "the picture is too large for BMP (over 4 GiB)");

    out->clear();
    out->reserve(size_t(total));
    out->push_back('B');
    out->push_back('M');
    putLittle32(out, uint32_t(total));
    putLittle32(out, 0);
    putLittle32(out, offset);
    putLittle32(out, headerSize);
    putLittle32(out, uint32_t(p.width));
    putLittle32(out, uint32_t(p.height));  // positive: the bottom row comes first
    putLittle16(out, 1);
    putLittle16(out, uint16_t(bpp));
    putLittle32(out, alpha ? 3 : 0);  // bit fields for the alpha channel's mask
    putLittle32(out, uint32_t(pixelBytes));
    putLittle32(out, carried.hasResolution() ? carried.pixelsPerMetreX : 0);
    putLittle32(out, carried.hasResolution() ? carried.pixelsPerMetreY : 0);
    putLittle32(out, grey ? 256 : 0);
    putLittle32(out, 0);
    if (v5) {
        const uint32_t masks[4] = {alpha ? 0x00FF0000u : 0, alpha ? 0x0000FF00u : 0, alpha ? 0x000000FFu : 0,
                                   alpha ? 0xFF000000u : 0};
        for (uint32_t m : masks) putLittle32(out, m);
        putLittle32(out, carried.iccProfile.empty() ? kSRGB : kEmbeddedProfile);
        out->insert(out->end(), 36 + 12, 0);  // end points and gamma: unused
        putLittle32(out, 4);                  // rendering intent: pictures
        putLittle32(out, carried.iccProfile.empty() ? 0 : uint32_t(headerSize + palette + pixelBytes));
        putLittle32(out, uint32_t(carried.iccProfile.size()));
        putLittle32(out, 0);
    }
    for (uint32_t i = 0; i < palette / 4; ++i) {
        const uint8_t entry[4] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
        out->insert(out->end(), entry, entry + 4);
    }
    const size_t start = out->size();
    out->resize(start + size_t(pixelBytes), 0);
    for (int32_t y = 0; y < p.height; ++y) {
        putBgrPixels(p.pixels + size_t(y) * p.width * p.planes, size_t(p.width), p.planes,
                     out->data() + start + size_t(p.height - 1 - y) * stride);
    }
    out->insert(out->end(), carried.iccProfile.begin(), carried.iccProfile.end());
    return true;
}

}  // namespace pictures
