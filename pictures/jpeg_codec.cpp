// JPEG: the marker structure is walked first (a file that ends before its end marker is
// truncated; EXIF orientation, colour profile and density, from JFIF or else EXIF, are found
// there), then libjpeg-turbo decodes the pixels (jpeg_pixels.cpp), which also writes them.
#include <string.h>

#include <algorithm>

#include "codecs.h"

namespace pictures {

namespace {

struct Segments {
    std::vector<std::pair<int, std::vector<uint8_t>>> profileParts;  // sequence number, bytes
    ExifFacts exif;
};

const double kMetresPerInch = 0.0254;
const size_t kProfilePart = 65519;  // an APP2 segment's 65535 less its length field and label

void readApp(int marker, const uint8_t* d, size_t length, PictureInfo* info, Segments* s) {
    if (marker == 0xE0 && length >= 12 && memcmp(d, "JFIF\0", 5) == 0) {
        const int units = d[7];
        const uint32_t x = readBig16(d + 8), y = readBig16(d + 10);
        if (x && y && (units == 1 || units == 2)) {
            const double perMetre = units == 1 ? 1.0 / kMetresPerInch : 100.0;
            info->pixelsPerMetreX = uint32_t(x * perMetre + 0.5);
            info->pixelsPerMetreY = uint32_t(y * perMetre + 0.5);
        }
    } else if (marker == 0xE1 && length >= 6 && memcmp(d, "Exif\0\0", 6) == 0) {
        s->exif = readExif(d + 6, length - 6);
        info->orientation = s->exif.orientation;
    } else if (marker == 0xE2 && length >= 14 && memcmp(d, "ICC_PROFILE\0", 12) == 0) {
        s->profileParts.emplace_back(d[12], std::vector<uint8_t>(d + 14, d + length));
    }
}

// A frame this host's reader (libjpeg-turbo, 8-bit samples) cannot decode: lossless and
// hierarchical processes, and samples of another precision. Said as for a format it does not
// read; empty when the frame is one it reads.
std::string unreadFrame(int marker, const uint8_t* d, size_t length) {
    const std::string kind = "not a picture this host reads: ";
    const std::string reads = " (it reads baseline, progressive and arithmetic-coded JPEG of 8-bit samples)";
    if (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF)
        return kind + "a lossless JPEG" + reads;
    if (marker == 0xC5 || marker == 0xC6 || marker == 0xCD || marker == 0xCE)
        return kind + "a hierarchical JPEG" + reads;
    if (length >= 1 && d[0] != 8) return kind + "a JPEG of " + std::to_string(d[0]) + "-bit samples" + reads;
    return {};
}

// From the start-of-image marker to the end-of-image marker, every segment whole.
bool walkMarkers(const uint8_t* b, size_t size, PictureInfo* info, Segments* s, std::string* error) {
    const std::string cut =
        "truncated JPEG: the file ends at byte " + grouped(size) + " before its end marker";
    size_t at = 2;
    bool sawFrame = false;
    for (;;) {
        if (at >= size) return fail(error, cut);
        if (b[at] != 0xFF) return fail(error, "damaged JPEG: no marker at byte " + grouped(at));
        while (at < size && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return fail(error, cut);
        const int marker = b[at++];
        if (marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0x00)
            return fail(error, "damaged JPEG: a stray marker at byte " + grouped(at - 2));
        if (size - at < 2) return fail(error, cut);
        const size_t length = readBig16(b + at);
        if (length < 2) return fail(error, "damaged JPEG: a segment of length " + std::to_string(length));
        if (size - at < length) return fail(error, cut);
        const uint8_t* d = b + at + 2;
        if (marker >= 0xE0 && marker <= 0xEF) readApp(marker, d, length - 2, info, s);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
            !sawFrame) {
            const std::string unread = unreadFrame(marker, d, length - 2);
            if (!unread.empty()) return fail(error, unread);
            sawFrame = true;
        }
        at += length;
        if (marker == 0xDA) {
            if (!sawFrame) return fail(error, "damaged JPEG: picture data before its frame header");
            // Entropy-coded data: runs to the next marker that is not a stuffed zero or a restart.
            for (;;) {
                const uint8_t* ff = static_cast<const uint8_t*>(memchr(b + at, 0xFF, size - at));
                if (!ff || size_t(ff - b) + 1 >= size) return fail(error, cut);
                at = size_t(ff - b);
                const int next = b[at + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
                    at += next == 0xFF ? 1 : 2;
                    continue;
                }
                break;
            }
        }
    }
    if (!sawFrame) return fail(error, "damaged JPEG: it has no frame header");
    return true;
}

// A profile split over APP2 segments is whole only when every part from 1 to the count is there.
void joinProfile(Segments* s, PictureInfo* info) {
    const size_t count = s->profileParts.size();
    std::vector<uint8_t> joined;
    for (size_t n = 1; n <= count; ++n) {
        const auto part = std::find_if(s->profileParts.begin(), s->profileParts.end(),
                                       [n](const auto& p) { return size_t(p.first) == n; });
        if (part == s->profileParts.end()) return;
        joined.insert(joined.end(), part->second.begin(), part->second.end());
    }
    info->iccProfile.swap(joined);
}

// The marker structure, and what it says besides the pixels.
bool readJpegStructure(const uint8_t* bytes, size_t size, PictureInfo* info, std::string* error) {
    Segments segments;
    if (!walkMarkers(bytes, size, info, &segments, error)) return false;
    joinProfile(&segments, info);
    // Cameras state their resolution in EXIF only, or beside a JFIF segment that has no unit.
    if (!info->hasResolution()) {
        info->pixelsPerMetreX = segments.exif.pixelsPerMetreX;
        info->pixelsPerMetreY = segments.exif.pixelsPerMetreY;
    }
    return true;
}

}  // namespace

bool decodeJpeg(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    if (!readJpegStructure(bytes, size, info, error)) return false;
    return decodeJpegPixels(bytes, size, out, error);
}

std::unique_ptr<RowReader> openJpegRows(const uint8_t* bytes, size_t size, PictureInfo* info,
                                        std::string* error) {
    if (!readJpegStructure(bytes, size, info, error)) return nullptr;
    if (info->orientation != 1) return nullptr;  // turned as a whole
    return openJpegPixels(bytes, size, error);
}

JpegDensity jpegDensity(const PictureInfo& carried) {
    JpegDensity density;
    if (carried.hasResolution()) {
        uint32_t x = uint32_t(carried.pixelsPerMetreX * kMetresPerInch + 0.5);
        uint32_t y = uint32_t(carried.pixelsPerMetreY * kMetresPerInch + 0.5);
        uint8_t units = 1;  // dots per inch, unless that rounds away what was stated
        if (x == 0 || y == 0 || x > 65535 || y > 65535) {
            units = 2;
            x = (carried.pixelsPerMetreX + 50) / 100;
            y = (carried.pixelsPerMetreY + 50) / 100;
        }
        if (x && y && x <= 65535 && y <= 65535) density = {units, uint16_t(x), uint16_t(y)};
    }
    return density;
}

bool encodeJpeg(const PictureView& p, const PictureInfo& carried, std::vector<uint8_t>* out,
                std::string* error) {
    if (carried.iccProfile.size() > size_t(255) * kProfilePart)
        return fail(error, "the colour profile is too large for JPEG (over 16 MiB)");
    return encodeJpegPixels(p, jpegDensity(carried), carried.iccProfile, out, error);
}

std::unique_ptr<RowWriter> openJpegRowWriter(int32_t width, int32_t height, int32_t planes,
                                             const PictureInfo& carried, ByteSink sink, std::string* error) {
    if (carried.iccProfile.size() > size_t(255) * kProfilePart) {
        *error = "the colour profile is too large for JPEG (over 16 MiB)";
        return nullptr;
    }
    return openJpegWriter(width, height, planes, jpegDensity(carried), carried.iccProfile, std::move(sink),
                          error);
}

}  // namespace pictures
