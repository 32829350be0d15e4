// JPEG: the marker structure is walked first (a file that ends before its end marker is
// truncated; EXIF orientation, colour profile and density, from JFIF or else EXIF, are found
// there), then libjpeg-turbo decodes the pixels (jpeg_pixels.cpp), which also writes them.
#include <string.h>

#include <algorithm>

#include "codecs.h"
#include "piece_input.h"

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

// What a segment of `length` bytes at `d` tells, wherever the file is read from: the application
// segments' profile, resolution and orientation, and whether the first frame is one this host
// reads. False with the reason when it is not.
bool readSegment(int marker, const uint8_t* d, size_t length, PictureInfo* info, Segments* s, bool* sawFrame,
                 std::string* error) {
    if (marker >= 0xE0 && marker <= 0xEF) readApp(marker, d, length, info, s);
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC &&
        !*sawFrame) {
        const std::string unread = unreadFrame(marker, d, length);
        if (!unread.empty()) return fail(error, unread);
        *sawFrame = true;
    }
    return true;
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
        if (!readSegment(marker, d, length - 2, info, s, &sawFrame, error)) return false;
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

// One byte at a time over a file read in pieces, with one byte to give back.
class ByteCursor {
public:
    explicit ByteCursor(PieceInput* in) : in_(in) {}
    // The next byte, -1 at the end of the file.
    int get() { return refill() ? *p_++ : -1; }
    // Gives back the byte get returned last.
    void unget() { --p_; }
    // Passes over bytes until the next 0xFF, which is left to get; false at the end.
    bool skipToFF() {
        while (refill()) {
            const uint8_t* ff = static_cast<const uint8_t*>(memchr(p_, 0xFF, size_t(end_ - p_)));
            if (ff) {
                p_ = ff;
                return true;
            }
            p_ = end_;
        }
        return false;
    }
    size_t read(uint8_t* to, size_t n) {
        size_t done = 0;
        while (done < n && refill()) {
            const size_t take = std::min(n - done, size_t(end_ - p_));
            memcpy(to + done, p_, take);
            p_ += take;
            done += take;
        }
        return done;
    }
    // The file position of the next byte.
    uint64_t at() const { return in_->at() - uint64_t(end_ - p_); }

private:
    bool refill() {
        if (p_ != end_) return true;
        const size_t got = in_->piece(&p_, size_t(1) << 16);
        end_ = p_ + got;
        return got != 0;
    }

    PieceInput* in_;
    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
};

// walkMarkers over a file read in pieces, after its first two bytes: every segment held only
// while it is read, the entropy-coded data passed over.
bool walkMarkersOver(PieceInput* in, PictureInfo* info, Segments* s, std::string* error) {
    ByteCursor b(in);
    const auto cut = [&] {
        return fail(error,
                    "truncated JPEG: the file ends at byte " + grouped(b.at()) + " before its end marker");
    };
    bool sawFrame = false;
    int pending = -1;  // a marker the entropy-coded data ended at
    std::vector<uint8_t> segment;
    for (;;) {
        int marker = pending;
        pending = -1;
        if (marker < 0) {
            int c = b.get();
            if (c < 0) return cut();
            if (c != 0xFF) return fail(error, "damaged JPEG: no marker at byte " + grouped(b.at() - 1));
            while (c == 0xFF) c = b.get();  // fill bytes
            if (c < 0) return cut();
            marker = c;
        }
        if (marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD8 || marker == 0x00)
            return fail(error, "damaged JPEG: a stray marker at byte " + grouped(b.at() - 2));
        uint8_t field[2];
        if (b.read(field, 2) < 2) return cut();
        const size_t length = readBig16(field);
        if (length < 2) return fail(error, "damaged JPEG: a segment of length " + std::to_string(length));
        segment.resize(length - 2);
        if (b.read(segment.data(), segment.size()) < segment.size()) return cut();
        const uint8_t* d = segment.empty() ? field : segment.data();
        if (!readSegment(marker, d, length - 2, info, s, &sawFrame, error)) return false;
        if (marker == 0xDA) {
            if (!sawFrame) return fail(error, "damaged JPEG: picture data before its frame header");
            for (;;) {
                if (!b.skipToFF()) return cut();
                b.get();
                const int next = b.get();
                if (next < 0) return cut();
                if (next == 0xFF) {
                    b.unget();
                    continue;
                }
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
                pending = next;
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

// What the segments say besides the pixels, once every one is read.
void gatherFacts(Segments& segments, PictureInfo* info) {
    joinProfile(&segments, info);
    // Cameras state their resolution in EXIF only, or beside a JFIF segment that has no unit.
    if (!info->hasResolution()) {
        info->pixelsPerMetreX = segments.exif.pixelsPerMetreX;
        info->pixelsPerMetreY = segments.exif.pixelsPerMetreY;
    }
}

// The marker structure, and what it says besides the pixels.
bool readJpegStructure(const uint8_t* bytes, size_t size, PictureInfo* info, std::string* error) {
    Segments segments;
    if (!walkMarkers(bytes, size, info, &segments, error)) return false;
    gatherFacts(segments, info);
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

std::unique_ptr<RowReader> openJpegRowsOver(std::unique_ptr<PieceInput>* input, PictureInfo* info,
                                            std::string* error) {
    PieceInput* in = input->get();
    Segments segments;
    // Every segment is walked, and the file read to its end, before the first row, as for PNG.
    const bool good = in->skip(2) && walkMarkersOver(in, info, &segments, error);
    in->drain();
    if (in->failed()) return fail(error, in->error()), nullptr;
    if (!good) return nullptr;
    gatherFacts(segments, info);
    if (info->orientation != 1) return nullptr;
    if (!in->rewind()) return fail(error, in->error()), nullptr;
    return openJpegPixelsOver(input, error);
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
