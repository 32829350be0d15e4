// The command-line host's picture readers (PNG, BMP, TGA, JPEG) and writers on arbitrary bytes.
// No read outside the bytes, no fault; a picture that comes back has the size it says, and a
// refusal has a reason. One picture gets one answer however it is read: whole, row by row, and
// through the picture source over the bytes or over a reader that hands them out in pieces
// (gathered, or read twice through a small window), every read gives the same pixels and the same picture
// information, or the same refusal. Every picture read, and the picture an input that begins with 'W' spells
// out, is written in each format and read back: the bytes a row writer makes are those of the whole writer,
// and the lossless formats give the pixels back; the PNG writer's row filter chooses alike in both its forms.
//
// Mutations would break a PNG chunk's CRC before they change what it says, so most of them
// are followed by a step that makes every CRC (and the picture data's Adler-32, when the data
// still inflates) right again: the readers then judge the contents.
//
// The side limit is lower than the host's 32767, so that a tiny file cannot ask for gigabytes:
// the code that refuses larger pictures is the same, and the decoders run alike below it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "fuzz_check.h"
#include "picture_codec.h"
#include "picture_source.h"
#include "png_row_filter.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using pictures::Format;
using pictures::Picture;
using pictures::PictureInfo;

const int32_t kFuzzMaxSide = 2048;
// Pictures up to this many pixels are written and read back (larger ones would slow every run).
const size_t kMostRoundTripPixels = size_t(1) << 16;

// What one read of the bytes gave.
struct Read {
    bool ok = false;
    Picture picture;
    PictureInfo info;
    std::string error;
};

bool sameInfo(const PictureInfo& a, const PictureInfo& b) {
    return a.format == b.format && a.bitsPerChannel == b.bitsPerChannel && a.depthReduced == b.depthReduced &&
           a.orientation == b.orientation && a.iccProfile == b.iccProfile &&
           a.pixelsPerMetreX == b.pixelsPerMetreX && a.pixelsPerMetreY == b.pixelsPerMetreY;
}

void requireSame(const Read& whole, const Read& other, const char* how, size_t size) {
    FUZZ_REQUIRE(whole.ok == other.ok, "%zu bytes: the whole read %s (%s), %s %s (%s)", size,
                 whole.ok ? "succeeds" : "fails", whole.error.c_str(), how, other.ok ? "succeeds" : "fails",
                 other.error.c_str());
    if (!whole.ok) {
        FUZZ_REQUIRE(whole.error == other.error, "%zu bytes refused whole as \"%s\", %s as \"%s\"", size,
                     whole.error.c_str(), how, other.error.c_str());
        return;
    }
    const Picture &a = whole.picture, &b = other.picture;
    FUZZ_REQUIRE(a.width == b.width && a.height == b.height && a.planes == b.planes && a.pixels == b.pixels,
                 "%zu bytes: %dx%dx%d whole, %dx%dx%d %s, or other pixels", size, a.width, a.height, a.planes,
                 b.width, b.height, b.planes, how);
    FUZZ_REQUIRE(sameInfo(whole.info, other.info), "%zu bytes: the picture information differs %s", size,
                 how);
}

// The rows one by one from the format's row reader; false when the format is read whole only.
bool readRows(const uint8_t* data, size_t size, Read* out) {
    std::unique_ptr<pictures::RowReader> reader =
        pictures::openRowReader(data, size, &out->info, &out->error);
    if (!reader) return !out->error.empty();  // a refusal is an answer; "read whole only" is none
    Picture& p = out->picture;
    p.width = reader->width;
    p.height = reader->height;
    p.planes = reader->planes;
    const size_t length = size_t(p.width) * p.planes;
    p.pixels.assign(length * p.height, 0);
    for (int32_t y = 0; y < p.height; ++y)
        if (!reader->next(p.pixels.data() + length * y, &out->error)) {
            FUZZ_REQUIRE(!out->error.empty(), "row %d refused without a reason", y);
            p = Picture();
            return true;
        }
    out->ok = true;
    return true;
}

// Every row through a picture source, as the host reads it.
void readSource(std::unique_ptr<pictures::PictureSource> source, Read* out) {
    if (!source) {
        FUZZ_REQUIRE(!out->error.empty(), "a source refused without a reason");
        return;
    }
    out->info = source->info();
    out->ok = pictures::readWhole(source.get(), &out->picture, &out->error);
    if (!out->ok) FUZZ_REQUIRE(!out->error.empty() && source->failed(), "a source failed without a reason");
}

// The bytes handed out in pieces of changing sizes, as a file is read; `rewind`, when given,
// starts them again at the first byte.
pictures::ByteReader piecesOf(const uint8_t* data, size_t size, pictures::ByteRewind* rewind = nullptr) {
    auto at = std::make_shared<size_t>(0);
    const size_t seed = size ? data[size / 2] : 0;
    if (rewind)
        *rewind = [at](std::string*) {
            *at = 0;
            return true;
        };
    return [data, size, at, seed](uint8_t* to, size_t capacity, size_t* got, std::string*) {
        const size_t piece = 1 + (*at * 31 + seed) % 16381;
        const size_t n = std::min(std::min(piece, capacity), size - *at);
        memcpy(to, data + *at, n);
        *at += n;
        *got = n;
        return true;
    };
}

// The pixels a lossless format gives back of `p`: BMP and TGA keep grey and alpha as colour.
Picture asStoredIn(const Picture& p, Format format) {
    if (format == Format::Png || p.planes != 2) return p;
    Picture q{p.width, p.height, 4, {}};
    q.pixels.reserve(p.pixels.size() * 2);
    for (size_t i = 0; i < p.pixels.size(); i += 2)
        q.pixels.insert(q.pixels.end(), {p.pixels[i], p.pixels[i], p.pixels[i], p.pixels[i + 1]});
    return q;
}

// The PNG writer's row filter keeps the same way and bytes in its vector form as byte by byte.
void filterFormsAgree(const Picture& p) {
    const size_t length = size_t(p.width) * p.planes;
    std::vector<uint8_t> zeros(length), vector(length + 1), scalar(length + 1), trial(length + 1);
    for (int32_t y = 0; y < p.height; ++y) {
        const uint8_t* row = p.pixels.data() + length * y;
        const uint8_t* above = y ? row - length : zeros.data();
        pictures::filterPngRow(row, above, length, p.planes, vector.data(), trial.data());
        pictures::filterPngRowScalar(row, above, length, p.planes, scalar.data(), trial.data());
        FUZZ_REQUIRE(vector == scalar,
                     "row %d of a %dx%dx%d picture: filter type %d in the vector form, %d byte by byte", y,
                     p.width, p.height, p.planes, vector[0], scalar[0]);
    }
}

void roundTrip(const Picture& p, const PictureInfo& carried) {
    if (size_t(p.width) * p.height > kMostRoundTripPixels) return;
    filterFormsAgree(p);
    for (Format format : {Format::Png, Format::Jpeg, Format::Bmp, Format::Tga}) {
        const char* name = pictures::formatName(format);
        std::vector<uint8_t> bytes;
        std::string error;
        if (!pictures::encodePicture(p, carried, format, &bytes, &error)) {
            FUZZ_REQUIRE(!error.empty(), "%s refused a %dx%dx%d picture without a reason", name, p.width,
                         p.height, p.planes);
            FUZZ_REQUIRE(format == Format::Jpeg && carried.iccProfile.size() > 255 * 65519,
                         "%s refused a %dx%dx%d picture: %s", name, p.width, p.height, p.planes,
                         error.c_str());
            continue;
        }
        if (pictures::writesRows(format)) {
            std::vector<uint8_t> streamed;
            pictures::ByteSink keep = [&streamed](const uint8_t* data, size_t size, std::string*) {
                streamed.insert(streamed.end(), data, data + size);
                return true;
            };
            std::unique_ptr<pictures::RowWriter> writer =
                pictures::openRowWriter(p.width, p.height, p.planes, carried, format, keep, &error);
            FUZZ_REQUIRE(writer, "no %s row writer: %s", name, error.c_str());
            const size_t length = size_t(p.width) * p.planes;
            for (int32_t y = 0; y < p.height; ++y)
                FUZZ_REQUIRE(writer->put(p.pixels.data() + length * y, &error), "%s row %d: %s", name, y,
                             error.c_str());
            FUZZ_REQUIRE(writer->finish(&error), "%s finish: %s", name, error.c_str());
            FUZZ_REQUIRE(streamed == bytes, "%s written row by row differs from the whole writer's", name);
        }
        Picture back;
        PictureInfo info;
        FUZZ_REQUIRE(pictures::decodePicture(bytes.data(), bytes.size(), &back, &info, &error),
                     "a %dx%dx%d picture written as %s is not read back: %s", p.width, p.height, p.planes,
                     name, error.c_str());
        FUZZ_REQUIRE(back.width == p.width && back.height == p.height, "%s gave back %dx%d of %dx%d", name,
                     back.width, back.height, p.width, p.height);
        if (format == Format::Jpeg) {
            FUZZ_REQUIRE(back.planes == (p.planes <= 2 ? 1 : 3), "JPEG gave back %d planes of %d",
                         back.planes, p.planes);
            FUZZ_REQUIRE(info.iccProfile == carried.iccProfile, "JPEG lost the colour profile");
            continue;
        }
        const Picture want = asStoredIn(p, format);
        FUZZ_REQUIRE(back.planes == want.planes && back.pixels == want.pixels,
                     "%s gave back other pixels of a %dx%dx%d picture", name, p.width, p.height, p.planes);
        if (format != Format::Tga) {
            FUZZ_REQUIRE(info.iccProfile == carried.iccProfile, "%s lost the colour profile", name);
            FUZZ_REQUIRE(!carried.hasResolution() || (info.pixelsPerMetreX == carried.pixelsPerMetreX &&
                                                      info.pixelsPerMetreY == carried.pixelsPerMetreY),
                         "%s lost the resolution", name);
        }
    }
}

// A writer's input: 'W', the planes and the width, then the pixels, repeated to fill the rows
// (at most 64 of them). No picture format begins with 'W', so the readers only refuse it.
Picture pictureOf(const uint8_t* data, size_t size) {
    Picture p;
    if (size < 4 || data[0] != 'W') return p;
    p.planes = 1 + data[1] % 4;
    p.width = 1 + data[2] % 128;
    const size_t row = size_t(p.width) * p.planes, given = size - 3;
    p.height = int32_t(std::max<size_t>(1, std::min<size_t>(64, given / row)));
    p.pixels.resize(row * p.height);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = data[3 + i % given];
    return p;
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void putBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The Adler-32 after the picture data's deflate stream, made right when the stream still
// inflates; the IDAT chunks are found as the readers find them.
void fixAdler(uint8_t* data, size_t size) {
    std::vector<size_t> at;  // the file offset of each byte of the joined picture data
    std::vector<uint8_t> joined;
    for (size_t pos = 8; size - pos >= 12;) {
        const uint32_t length = big32(data + pos);
        if (length > size - pos - 12) break;
        if (memcmp(data + pos + 4, "IDAT", 4) == 0)
            for (uint32_t i = 0; i < length; ++i) {
                at.push_back(pos + 8 + i);
                joined.push_back(data[pos + 8 + i]);
            }
        pos += size_t(length) + 12;
    }
    if (joined.size() < 6) return;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, -15) != Z_OK) return;
    z.next_in = joined.data() + 2;
    z.avail_in = uInt(joined.size() - 2);
    uint8_t out[16384];
    uLong adler = adler32(0, nullptr, 0);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);
        adler = adler32(adler, out, uInt(sizeof out - z.avail_out));
        if (z.total_out > (uLong(64) << 20)) break;
    }
    const size_t end = 2 + z.total_in;
    inflateEnd(&z);
    if (status != Z_STREAM_END || joined.size() - end < 4) return;
    const uint8_t check[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                              uint8_t(adler)};
    for (int i = 0; i < 4; ++i) data[at[end + i]] = check[i];
}

// Every whole chunk's CRC computed afresh.
void fixCrcs(uint8_t* data, size_t size) {
    for (size_t pos = 8; size - pos >= 12;) {
        const uint32_t length = big32(data + pos);
        if (length > size - pos - 12) break;
        putBig32(data + pos + 8 + length, uint32_t(crc32(0, data + pos + 4, length + 4)));
        pos += size_t(length) + 12;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    size = LLVMFuzzerMutate(data, size, maxSize);
    // One mutation in eight keeps what it broke, so that the checks themselves stay reached.
    if (seed % 8 != 0 && size >= 8 && memcmp(data, kPngSignature, 8) == 0) {
        if (seed % 8 >= 4) fixAdler(data, size);
        fixCrcs(data, size);
    }
    return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pictures::limitPictureSides(kFuzzMaxSide);
    Read whole;
    whole.ok = pictures::decodePicture(data, size, &whole.picture, &whole.info, &whole.error);
    if (!whole.ok) {
        FUZZ_REQUIRE(!whole.error.empty(), "%zu bytes refused without a reason", size);
    } else {
        const Picture& p = whole.picture;
        FUZZ_REQUIRE(p.width > 0 && p.height > 0, "a %dx%d picture", p.width, p.height);
        FUZZ_REQUIRE(p.width <= kFuzzMaxSide && p.height <= kFuzzMaxSide, "a %dx%d picture passed the limit",
                     p.width, p.height);
        FUZZ_REQUIRE(p.planes >= 1 && p.planes <= 4, "%d planes", p.planes);
        FUZZ_REQUIRE(p.pixels.size() == size_t(p.width) * p.height * p.planes,
                     "%zu bytes of pixels for %dx%dx%d", p.pixels.size(), p.width, p.height, p.planes);
    }

    Read rows;
    if (readRows(data, size, &rows)) requireSame(whole, rows, "row by row", size);

    Read source, pieces;
    readSource(pictures::openPictureSource(data, size, &source.error), &source);
    requireSame(whole, source, "through the source", size);
    readSource(pictures::openPictureSource(piecesOf(data, size), uint64_t(size), &pieces.error), &pieces);
    requireSame(whole, pieces, "through the source in pieces", size);
    // Read twice, through a small window: the first read checks the file, the second decodes.
    Read twice;
    pictures::ByteRewind rewind;
    pictures::ByteReader read = piecesOf(data, size, &rewind);
    readSource(pictures::openPictureSource(read, rewind, uint64_t(size), &twice.error), &twice);
    requireSame(whole, twice, "through the source read twice in pieces", size);
    if (size > 0) {
        // Over the limit, it fails as the source that gathers the file does.
        Read gathered, windowed;
        readSource(pictures::openPictureSource(piecesOf(data, size), uint64_t(size - 1), &gathered.error),
                   &gathered);
        read = piecesOf(data, size, &rewind);
        readSource(pictures::openPictureSource(read, rewind, uint64_t(size - 1), &windowed.error), &windowed);
        requireSame(gathered, windowed, "over the limit, read twice", size);
    }

    if (whole.ok) roundTrip(whole.picture, whole.info);
    const Picture made = pictureOf(data, size);
    if (made.planes) roundTrip(made, PictureInfo());
    return 0;
}
