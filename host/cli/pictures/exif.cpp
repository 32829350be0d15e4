// EXIF: the facts of a picture found in the first directory (IFD0) of its TIFF-structured block.
#include <algorithm>

#include "codecs.h"

namespace pictures {

namespace {

const double kMetresPerInch = 0.0254;

class Ifd0 {
public:
    Ifd0(const uint8_t* tiff, size_t size) : tiff_(tiff), size_(size) {
        if (size < 8) return;
        little_ = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little_ && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
        if (u16(2) != 42) return;
        const size_t ifd = u32(4);
        if (ifd > size - 2) return;
        ifd_ = ifd;
        // Only the entries that lie wholly inside the block.
        entries_ = std::min<size_t>(u16(ifd), (size - ifd - 2) / 12);
    }

    // The entry of `tag` of `type` holding one value; 0 when there is none.
    size_t entry(uint16_t tag, uint16_t type) const {
        for (size_t i = 0; i < entries_; ++i) {
            const size_t e = ifd_ + 2 + i * 12;
            if (u16(e) == tag && u16(e + 2) == type && u32(e + 4) == 1) return e;
        }
        return 0;
    }

    // A SHORT held in the entry itself; `otherwise` when the tag is absent.
    uint32_t shortValue(uint16_t tag, uint32_t otherwise) const {
        const size_t e = entry(tag, 3);
        return e ? u16(e + 8) : otherwise;
    }

    // A RATIONAL, which lies where the entry points; 0 when absent, unreadable or not positive.
    double rationalValue(uint16_t tag) const {
        const size_t e = entry(tag, 5);
        if (!e) return 0;
        const size_t at = u32(e + 8);
        if (at > size_ || size_ - at < 8) return 0;
        const uint32_t numerator = u32(at), denominator = u32(at + 4);
        return denominator ? double(numerator) / denominator : 0;
    }

private:
    uint32_t u16(size_t at) const { return little_ ? readLittle16(tiff_ + at) : readBig16(tiff_ + at); }
    uint32_t u32(size_t at) const { return little_ ? readLittle32(tiff_ + at) : readBig32(tiff_ + at); }

    const uint8_t* tiff_;
    size_t size_;
    bool little_ = false;
    size_t ifd_ = 0, entries_ = 0;
};

// Pixels per metre for a resolution in the EXIF unit (2 inch, 3 centimetre); 0 when the
// value does not fit the 32 bits every format keeps it in.
uint32_t perMetre(double value, uint32_t unit) {
    const double metres = unit == 2 ? value / kMetresPerInch : value * 100;
    return metres >= 1 && metres < 4294967295.0 ? uint32_t(metres + 0.5) : 0;
}

}  // namespace

ExifFacts readExif(const uint8_t* tiff, size_t size) {
    ExifFacts facts;
    const Ifd0 ifd(tiff, size);
    const uint32_t orientation = ifd.shortValue(0x0112, 1);
    facts.orientation = orientation >= 1 && orientation <= 8 ? int(orientation) : 1;
    // ResolutionUnit is inches when the tag is absent; 1 says the picture has no unit.
    const uint32_t unit = ifd.shortValue(0x0128, 2);
    if (unit == 2 || unit == 3) {
        const uint32_t x = perMetre(ifd.rationalValue(0x011A), unit);
        const uint32_t y = perMetre(ifd.rationalValue(0x011B), unit);
        if (x && y) facts.pixelsPerMetreX = x, facts.pixelsPerMetreY = y;
    }
    return facts;
}

}  // namespace pictures
