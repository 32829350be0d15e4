// The picture codecs over bytes: damaged files refused, 16-bit channels rounded, orientation
// applied, profile and resolution carried, the format named by the extension, sizes limited.
// The picture source: every format's rows as the whole read gives them, from bytes or from a
// reader of pieces, with a status. PNG fixtures are written here with zlib directly, not with
// the writer under test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "picture_codec.h"
#include "picture_source.h"
#include "png_chunks.h"
#include "png_row_filter.h"
#include "seeded_random.h"

using pictures::Format;
using pictures::Picture;
using pictures::PictureInfo;
using Bytes = std::vector<uint8_t>;

namespace {

using png_chunks::big32;

using png_chunks::pngChunk;

// compressBound gives the most bytes compress2 can need for this input, so the call cannot run out
// of room. `size` goes in as that capacity and comes back as the length written, and the resize
// drops the rest. The check is an EXPECT because an ASSERT returns without a value and so needs a
// void function.
Bytes zlibPacked(const Bytes& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
    out.resize(size);
    return out;
}

// What makePng writes, taken as given: nothing compares `raw` with the sides or the depth, so a
// test can describe a picture that is too wide or has a wrong filter byte. `raw` must already hold
// its filter bytes. Tests fill the struct by position, as in {2, 1, 8, 2, rows, {}}, so the order
// of the fields matters.
struct PngParts {
    uint32_t width, height;
    int depth, colourType;
    Bytes raw;                                          // filter byte and row, per row
    std::vector<std::pair<std::string, Bytes>> before;  // chunks before the picture data
};

// IHDR directly follows the 8-byte signature, which fixes its places in the file: name at byte 12,
// data from 16, interlace byte at 28, CRC at 29 to 32. The tests that make an interlaced picture
// patch the result at these offsets, so nothing may be put ahead of IHDR.
Bytes makePng(const PngParts& s) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    big32(&header, s.width);
    big32(&header, s.height);
    header.insert(header.end(), {uint8_t(s.depth), uint8_t(s.colourType), 0, 0, 0});
    pngChunk(&out, "IHDR", header);
    for (const auto& c : s.before) pngChunk(&out, c.first.c_str(), c.second);
    pngChunk(&out, "IDAT", zlibPacked(s.raw));
    // An empty chunk is 12 bytes: length, name and CRC. Tests cut exactly 12 bytes off the end to
    // remove IEND, so it must stay last and empty.
    pngChunk(&out, "IEND", {});
    return out;
}

// Rows of 8-bit samples, each with filter type 0.
Bytes unfilteredRows(const std::vector<uint8_t>& samples, size_t rowBytes) {
    Bytes raw;
    // The insert copies a whole row each time, so the number of samples must be a multiple of
    // rowBytes. 72 samples in rows of 18 give 76 bytes, with the filter bytes at 0, 19, 38 and 57.
    for (size_t at = 0; at < samples.size(); at += rowBytes) {
        raw.push_back(0);
        raw.insert(raw.end(), samples.begin() + at, samples.begin() + at + rowBytes);
    }
    return raw;
}

// The same seed gives the same pixels, so a test can build its picture again and compare. Samples
// are interleaved, `planes` bytes to a pixel, with no padding between rows.
Picture noisePicture(int32_t w, int32_t h, int32_t planes, uint32_t seed) {
    Picture p;
    p.width = w;
    p.height = h;
    p.planes = planes;
    p.pixels.resize(size_t(w) * h * planes);
    testing_support::SeededRandom random(seed);
    for (uint8_t& v : p.pixels) v = random.byte();
    return p;
}

// A failed encode is reported here but does not stop the caller, which then gets whatever bytes
// were written. Leaving out `carried` encodes with a default PictureInfo.
Bytes encoded(const Picture& p, Format f, const PictureInfo& carried = PictureInfo()) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(pictures::encodePicture(p, carried, f, &out, &error)) << error;
    return out;
}

bool decodes(const Bytes& file, Picture* p, PictureInfo* info, std::string* error) {
    return pictures::decodePicture(file.data(), file.size(), p, info, error);
}

// Writes a number the way the decoder's messages do, by recursion on the thousands: 2575 becomes
// withCommas(2) + "," + "575", which is "2,575".
std::string withCommas(size_t v) {
    const std::string rest = v >= 1000 ? withCommas(v / 1000) + "," : "";
    std::string last = std::to_string(v % 1000);
    // Groups after the first need their leading zeros: for 1005 the remainder is 5, padded to
    // "005", giving "1,005" and not "1,5".
    if (v >= 1000) last = std::string(3 - last.size(), '0') + last;
    return rest + last;
}

// Where each chunk of a PNG starts, with its name.
std::vector<std::pair<size_t, std::string>> pngChunks(const Bytes& png) {
    std::vector<std::pair<size_t, std::string>> out;
    // Starts past the 8-byte signature. Twelve bytes is the smallest chunk, so the condition also
    // guarantees that the length and name read below lie inside the file.
    for (size_t at = 8; at + 12 <= png.size();) {
        // PNG lengths are big-endian. The top byte is widened to uint32_t first because a byte of
        // 128 or more shifted left by 24 does not fit a signed int.
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        out.emplace_back(at, std::string(png.begin() + at + 4, png.begin() + at + 8));
        // The length counts the data alone; the other 12 bytes are the length field, the name and
        // the CRC. IHDR at byte 8 with 13 bytes of data therefore puts the next chunk at 33.
        at += 12 + length;
    }
    return out;
}

}  // namespace

// ---- damaged files ---------------------------------------------------------------------------

TEST(DamagedPictures, EveryCutOfEveryFormatIsRefusedAsTruncated) {
    const Picture rgb = noisePicture(13, 9, 3, 7);
    // An 18-byte header for a 4 x 2 picture of 24 bits, then 17 bytes of packets. It is built by
    // hand so that cuts also fall inside a run packet and inside a packet of single pixels.
    Bytes rleTga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0x20};
    // Run-length packets: four pixels of one colour, then four given one by one.
    rleTga.insert(rleTga.end(), {0x83, 1, 2, 3, 0x03, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    struct Case {
        const char* name;
        Bytes file;
        size_t firstCut;  // shorter files are not recognised as the format at all
        const char* says;
    } cases[] = {
        {"PNG", encoded(rgb, Format::Png), 8, "truncated PNG"},
        {"JPEG", encoded(rgb, Format::Jpeg), 3, "truncated JPEG"},
        {"BMP", encoded(rgb, Format::Bmp), 2, "truncated BMP"},
        {"BMP grey", encoded(noisePicture(5, 3, 1, 2), Format::Bmp), 2, "truncated BMP"},
        {"TGA", encoded(rgb, Format::Tga), 18, "truncated TGA"},
        {"TGA run-length", rleTga, 18, "truncated TGA"},
    };
    for (const Case& c : cases) {
        // The uncut file must decode first; otherwise a refusal further down could come from a bad
        // fixture and not from the cut.
        Picture whole;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(c.file, &whole, &info, &error)) << c.name << ": " << error;
        // Tries each shorter length from firstCut up to one byte less than the file, so a decoder
        // that ignores a missing last byte is caught too.
        for (size_t cut = c.firstCut; cut < c.file.size(); ++cut) {
            const Bytes part(c.file.begin(), c.file.begin() + cut);
            // A new Picture for each cut, so that the check for empty pixels speaks of this call
            // and not of what an earlier one left behind.
            Picture p;
            ASSERT_FALSE(decodes(part, &p, &info, &error)) << c.name << " cut at " << cut;
            EXPECT_NE(error.find(c.says), std::string::npos) << c.name << " cut at " << cut << ": " << error;
            EXPECT_TRUE(p.pixels.empty());
        }
    }
}

TEST(DamagedPictures, AFlippedBitInAnyPngChunkFailsItsCrc) {
    PictureInfo carried;
    // A profile and a resolution make the writer add iCCP and pHYs chunks, so their CRCs are tried
    // along with those of the picture data.
    carried.iccProfile.assign(300, 7);
    carried.pixelsPerMetreX = carried.pixelsPerMetreY = 2835;
    const Bytes png = encoded(noisePicture(40, 30, 4, 3), Format::Png, carried);
    const auto chunks = pngChunks(png);
    ASSERT_GE(chunks.size(), 6u);  // IHDR iCCP pHYs IDAT... IEND
    for (size_t i = 0; i < chunks.size(); ++i) {
        const size_t start = chunks[i].first;
        // A chunk ends where the next one starts, and the last one at the end of the file. Its CRC
        // is the four bytes from end - 4 to end - 1, so end - 5 is the last byte of its data.
        const size_t end = i + 1 < chunks.size() ? chunks[i + 1].first : png.size();
        // A bit of the chunk's last data byte (when it has data), then of its CRC.
        for (size_t flip : {end - 5, end - 1}) {
            // Bytes below start + 8 are the length and the name. For the empty IEND, end is start
            // + 12, so end - 5 is start + 7, the last letter of the name, and is skipped; damage
            // there would change which chunk it is. Its CRC byte at start + 11 is still tried.
            if (flip < start + 8) continue;
            Bytes bad = png;
            bad[flip] ^= 0x10;
            Picture p;
            PictureInfo info;
            std::string error;
            ASSERT_FALSE(decodes(bad, &p, &info, &error)) << chunks[i].second;
            // The message must give the chunk's name and the byte where its length field starts,
            // the same offset pngChunks returns, with commas between thousands.
            EXPECT_NE(error.find("CRC of chunk " + chunks[i].second + " at byte " + withCommas(start)),
                      std::string::npos)
                << error;
        }
    }
}

TEST(DamagedPictures, PngDataThatFailsItsZlibChecksumOrDoesNotInflate) {
    const std::vector<uint8_t> samples = {10, 20, 30, 40, 50, 60};
    // One row of two RGB pixels: with its filter byte, seven bytes to compress. The undamaged file
    // must decode, so that the refusals below are due to the changed byte alone.
    PngParts parts{2, 1, 8, 2, unfilteredRows(samples, 6), {}};
    const Bytes good = makePng(parts);
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(good, &p, &info, &error)) << error;
    EXPECT_EQ(p.pixels, samples);

    // The same picture data with a wrong Adler-32, and with a broken deflate block header, each
    // inside a chunk whose CRC is right: only the zlib layer can tell.
    Bytes packed = zlibPacked(parts.raw);
    struct Case {
        const char* name;
        size_t at;
        const char* says;
    } cases[] = {
        {"Adler-32", packed.size() - 1, "fails its checksum (Adler-32)"},
        {"deflate", 2, "not valid deflate data"},
    };
    for (const Case& c : cases) {
        Bytes data = packed;
        // The zlib stream starts with a two-byte header, so byte 2 holds the first deflate block's
        // header, and 0x06 flips its two type bits. The stream ends with the Adler-32, so changing
        // the last byte leaves the compressed data itself intact.
        data[c.at] ^= c.at == 2 ? 0x06 : 0x01;  // block type 3 does not exist
        Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The same size, depth and colour type as `parts`, written out because makePng compresses
        // the rows itself and has no way to take a stream that is already damaged.
        Bytes header = {0, 0, 0, 2, 0, 0, 0, 1, 8, 2, 0, 0, 0};
        pngChunk(&png, "IHDR", header);
        pngChunk(&png, "IDAT", data);
        pngChunk(&png, "IEND", {});
        ASSERT_FALSE(decodes(png, &p, &info, &error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

// Rows filtered as the format defines each type (a: the byte one pixel left, b: above, c: above
// left), so that reading must undo every one of them to give the samples back.
Bytes filteredRows(const Bytes& samples, size_t rowBytes, int bpp) {
    Bytes raw;
    for (size_t at = 0, row = 0; at < samples.size(); at += rowBytes, ++row) {
        // The types go round with the row number, so a picture needs at least five rows to use all
        // of them; row 5 has type 0 again.
        const int type = int(row % 5);
        raw.push_back(uint8_t(type));
        for (size_t i = 0; i < rowBytes; ++i) {
            const int x = samples[at + i];
            // The neighbours come from the unfiltered samples, because a decoder predicts from
            // rows it has already restored. Neighbours left of the first pixel or above the first
            // row count as 0.
            const int a = i >= size_t(bpp) ? samples[at + i - bpp] : 0;
            const int b = row > 0 ? samples[at + i - rowBytes] : 0;
            const int c = row > 0 && i >= size_t(bpp) ? samples[at + i - rowBytes - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // When distances tie, the left neighbour wins over the one above, and that one over
            // the upper left. The order is part of the format: another choice would give different
            // bytes, and decoding would drift from there on.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            // The average is taken in int, so the sum keeps its ninth bit: 200 and 100 give 150.
            // In 8 bits the sum would wrap to 44 and give 22.
            const int predicted[5] = {0, a, b, (a + b) / 2, paeth};
            // The difference wraps modulo 256 and the decoder's addition wraps back: a sample of 5
            // predicted as 250 is stored as 11, and 250 + 11 = 261 is 5 again.
            raw.push_back(uint8_t(x - predicted[type]));
        }
    }
    return raw;
}

// The picture data cut into `pieces` chunks, and the data itself made longer or shorter.
Bytes pngInPieces(uint32_t w, uint32_t h, int colourType, const Bytes& raw, int pieces,
                  const std::vector<std::pair<std::string, Bytes>>& before = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    big32(&header, w);
    big32(&header, h);
    header.insert(header.end(), {8, uint8_t(colourType), 0, 0, 0});
    pngChunk(&png, "IHDR", header);
    for (const auto& c : before) pngChunk(&png, c.first.c_str(), c.second);
    const Bytes packed = zlibPacked(raw);
    // Each piece ends where the next begins, so joined together they are the whole stream. Ten
    // bytes in three pieces are cut at 0, 3, 6 and 10. The cuts ignore the stream's structure, so
    // the decoder must carry its inflate state from one IDAT to the next.
    for (int i = 0; i < pieces; ++i)
        pngChunk(&png, "IDAT",
                 Bytes(packed.begin() + packed.size() * i / pieces,
                       packed.begin() + packed.size() * (i + 1) / pieces));
    pngChunk(&png, "IEND", {});
    return png;
}

TEST(PngPictureData, EveryRowFilterOverAnyChunkingGivesTheSamplesBack) {
    const Picture rgb = noisePicture(23, 11, 3, 5), rgba = noisePicture(9, 7, 4, 6),
                  grey = noisePicture(5, 12, 1, 8);
    struct Case {
        const char* what;
        const Picture& picture;
        int colourType, pieces;
    } cases[] = {{"RGB in one chunk", rgb, 2, 1},
                 {"RGB in seven chunks", rgb, 2, 7},
                 {"RGBA in three chunks", rgba, 6, 3},
                 {"grey in two chunks", grey, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With 8-bit samples a pixel is as many bytes as it has planes, which is why the plane
        // count also serves as the filter distance in the call below.
        const size_t rowBytes = size_t(c.picture.width) * c.picture.planes;
        const Bytes png = pngInPieces(c.picture.width, c.picture.height, c.colourType,
                                      filteredRows(c.picture.pixels, rowBytes, c.picture.planes), c.pieces);
        Picture p;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(png, &p, &info, &error)) << error;
        EXPECT_EQ(p.pixels, c.picture.pixels);
    }
    // A transparent colour key adds a channel: the samples, and alpha 0 exactly where the key is.
    Picture keyed = grey;
    // Makes sure at least one pixel has the key's value. The noise may hold 77 elsewhere too, so
    // the loop below works out the expected alpha from each sample. The tRNS data {0, 77} is the
    // same value as a two-byte big-endian sample.
    keyed.pixels[3] = 77;
    const Bytes png = pngInPieces(keyed.width, keyed.height, 0,
                                  filteredRows(keyed.pixels, size_t(keyed.width), 1), 2, {{"tRNS", {0, 77}}});
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(png, &p, &info, &error)) << error;
    ASSERT_EQ(p.planes, 2);
    for (size_t i = 0; i < keyed.pixels.size(); ++i) {
        EXPECT_EQ(p.pixels[2 * i], keyed.pixels[i]) << i;
        EXPECT_EQ(p.pixels[2 * i + 1], keyed.pixels[i] == 77 ? 0 : 255) << i;
    }
}

TEST(PngPictureData, DataLongerOrShorterThanItsRowsIsRefused) {
    const Picture rgb = noisePicture(6, 4, 3, 9);
    const Bytes raw = unfilteredRows(rgb.pixels, 18);
    // The rows take 4 x 19 = 76 bytes, so these streams hold 79 and 71. pngInPieces compresses
    // them afresh, which leaves the zlib checksum and the chunk CRCs right: only a count of the
    // rows' bytes can tell.
    Bytes longer = raw, shorter(raw.begin(), raw.end() - 5), badFilter = raw;
    longer.insert(longer.end(), {0, 1, 2});
    // Rows are 19 bytes with their filter byte, so byte 38 is the filter byte of row 2, counted
    // from 0. The format defines types 0 to 4, which makes 5 the first invalid one.
    badFilter[19 * 2] = 5;
    struct Case {
        const char* what;
        Bytes raw;
        const char* says;
    } cases[] = {{"three bytes more", longer, "holds more than its rows"},
                 {"five bytes less", shorter, "ends before the picture does"},
                 {"filter type 5 in row 2", badFilter, "row 2 names filter type 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        PictureInfo info;
        std::string error;
        EXPECT_FALSE(decodes(pngInPieces(6, 4, 2, c.raw, 2), &p, &info, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(DamagedPictures, PngWithoutItsEndChunkOrWithAnUnknownCriticalChunk) {
    PngParts parts{1, 1, 8, 0, {0, 99}, {}};
    Bytes png = makePng(parts);
    Picture p;
    PictureInfo info;
    std::string error;
    // Takes off exactly the 12 bytes of IEND. The picture data before it is complete, so the
    // refusal must come from the missing end chunk alone.
    const Bytes noEnd(png.begin(), png.end() - 12);
    EXPECT_FALSE(decodes(noEnd, &p, &info, &error));
    EXPECT_NE(error.find("before its end chunk (IEND)"), std::string::npos) << error;
    // A capital first letter marks a chunk as critical: a reader that does not know it cannot show
    // the picture correctly and must refuse it. The same name in small letters, further down, is
    // one it may pass over.
    parts.before.push_back({"ZZZZ", {1, 2}});
    EXPECT_FALSE(decodes(makePng(parts), &p, &info, &error));
    EXPECT_NE(error.find("chunk ZZZZ"), std::string::npos) << error;
    parts.before = {{"zzzz", {1, 2}}};  // ancillary: skipped
    EXPECT_TRUE(decodes(makePng(parts), &p, &info, &error)) << error;
    EXPECT_EQ(p.pixels, Bytes({99}));
}

// ---- 16-bit channels -------------------------------------------------------------------------

TEST(SixteenBitPng, EveryChannelIsRoundedToTheNearestEightBitValue) {
    // The values sit around the places where rounding changes. The result is the value divided by
    // 257: 128 gives 0.498 and becomes 0, 129 gives 0.502 and becomes 1. Taking the high byte
    // would go wrong at 255, which must become 1 and not 0.
    const std::vector<uint16_t> values = {0,     1,     128,   129,   255,   256,   383,   384,   32767,
                                          32768, 32896, 65151, 65152, 65279, 65280, 65534, 65535, 4660};
    struct Case {
        int colourType, channels;
    } cases[] = {{0, 1}, {4, 2}, {2, 3}, {6, 4}};
    for (const Case& c : cases) {
        // The 18 values fill whole pixels of one, two or three channels. With four channels the
        // width is 4, so the first 16 values are used and the last two are left out.
        const uint32_t width = uint32_t(values.size()) / c.channels;
        Bytes row = {0};
        for (uint32_t i = 0; i < width * c.channels; ++i)
            row.insert(row.end(), {uint8_t(values[i] >> 8), uint8_t(values[i])});
        Picture p;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(makePng({width, 1, 16, c.colourType, row, {}}), &p, &info, &error)) << error;
        EXPECT_EQ(info.bitsPerChannel, 16);
        EXPECT_TRUE(info.depthReduced);
        ASSERT_EQ(p.planes, c.channels);
        for (uint32_t i = 0; i < width * c.channels; ++i)
            EXPECT_EQ(p.pixels[i], uint8_t(std::lround(values[i] * 255.0 / 65535.0))) << values[i];
        EXPECT_NE(pictures::reductionNote(p.planes, info, Format::Png).find("16 -> 8 bits"),
                  std::string::npos);
    }
    // The transparent colour of a 16-bit picture is matched at 16 bits, before rounding.
    Bytes row = {0, 0x12, 0x34, 0x12, 0x35};
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(makePng({2, 1, 16, 0, row, {{"tRNS", {0x12, 0x34}}}}), &p, &info, &error)) << error;
    // The samples 0x1234 and 0x1235 both round to 18. If the key were compared after rounding, the
    // second pixel would become transparent as well.
    EXPECT_EQ(p.pixels, Bytes({18, 0, 18, 255}));
}

TEST(SixteenBitPng, EightBitPicturesAreNotReported) {
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(makePng({1, 1, 8, 0, {0, 5}, {}}), &p, &info, &error));
    EXPECT_FALSE(info.depthReduced);
    EXPECT_EQ(pictures::reductionNote(p.planes, info, Format::Png), "");
}

// ---- orientation -----------------------------------------------------------------------------

namespace {

// A TIFF block with one entry: orientation `value`, in either byte order.
Bytes exifBlock(int value, bool little) {
    // Builds 38 bytes: the 8-byte header, whose offset 8 points just past itself, a count of
    // entries, two entries of 12 bytes and a zero offset meaning that no further directory
    // follows.
    Bytes t;
    auto u16 = [&](uint16_t v) {
        if (little)
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            t.insert(t.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto u32 = [&](uint32_t v) {
        if (little)
            t.insert(t.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else
            t.insert(t.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    t.push_back(little ? 'I' : 'M');
    t.push_back(little ? 'I' : 'M');
    u16(42);
    u32(8);
    u16(2);
    // An entry ahead of the orientation makes the reader walk the directory; one that looked at
    // the first entry alone would miss the turn.
    u16(0x010F), u16(2), u32(4), u32(0);  // make: ignored
    // A 16-bit value stands in the first two bytes of the four-byte value field in either byte
    // order, so it is written as one u16 and then padding. Written as a big-endian u32 it would
    // land in the last two bytes and read as 0.
    u16(0x0112), u16(3), u32(1), u16(uint16_t(value)), u16(0);
    u32(0);
    return t;
}

// The stored picture is the 3x2 grid "A B C / D E F"; for each orientation, the grid as
// displayed, row by row (from the EXIF definitions: where the stored 0th row and 0th column
// are shown).
const char* const kDisplayed[9] = {nullptr,    "ABC/DEF",  "CBA/FED",  "FED/CBA", "DEF/ABC",
                                   "AD/BE/CF", "DA/EB/FC", "FC/EB/DA", "CF/BE/AD"};

// Turns a picture of one channel into text for comparing with kDisplayed: a letter for each pixel
// by the label it matches, and a slash between rows. The text shows the shape as well: a 3 x 2
// picture gives "ABC/DEF", a 2 x 3 one "AD/BE/CF". The index ignores `planes`, so a picture with
// more channels must be reduced first.
std::string gridOf(const Picture& p, const std::vector<uint8_t>& labels, int tolerance) {
    std::string out;
    for (int32_t y = 0; y < p.height; ++y) {
        if (y) out += '/';
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t v = p.pixels[size_t(y) * p.width + x];
            // Stays '?' when no label is within the tolerance, so a wrong value shows in the
            // failure message. The labels in use are 40 apart, so a tolerance below 20 cannot
            // match two of them.
            char name = '?';
            for (size_t i = 0; i < labels.size(); ++i)
                if (std::abs(int(v) - int(labels[i])) <= tolerance) name = char('A' + i);
            out += name;
        }
    }
    return out;
}

}  // namespace

TEST(Orientation, PngEXifTurnsThePictureAsDisplayed) {
    const std::vector<uint8_t> labels = {10, 50, 90, 130, 170, 210};
    for (int o = 1; o <= 8; ++o)
        for (bool little : {true, false}) {
            // PNG is lossless, so the six samples can be the labels themselves, compared below
            // with tolerance 0. Orientations 5 to 8 swap the sides, which the grid text checks
            // too.
            PngParts parts{3, 2, 8, 0, unfilteredRows(labels, 3), {{"eXIf", exifBlock(o, little)}}};
            Picture p;
            PictureInfo info;
            std::string error;
            ASSERT_TRUE(decodes(makePng(parts), &p, &info, &error)) << error;
            EXPECT_EQ(info.orientation, o);
            EXPECT_EQ(gridOf(p, labels, 0), kDisplayed[o]) << "orientation " << o << (little ? " II" : " MM");
        }
}

TEST(Orientation, JpegExifTurnsThePictureAsDisplayed) {
    // Blocks of 16x16 grey levels far apart, so that compression cannot blur one into another.
    const std::vector<uint8_t> labels = {10, 50, 90, 130, 170, 210};
    Picture stored;
    stored.width = 48, stored.height = 32, stored.planes = 1;
    // Integer division finds the block: at y = 20, x = 40 the index is 1 * 3 + 2 = 5, the last
    // label, 210.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) stored.pixels.push_back(labels[(y / 16) * 3 + x / 16]);
    const Bytes jpeg = encoded(stored, Format::Jpeg);
    for (int o = 1; o <= 8; ++o) {
        // The APP1 marker, two bytes kept for the length and the identifier that says the segment
        // holds EXIF. The length is filled in once the TIFF block has been added.
        Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
        // Even orientations use little-endian blocks and odd ones big-endian, so both byte orders
        // are read without doubling the loop.
        const Bytes tiff = exifBlock(o, o % 2 == 0);
        app1.insert(app1.end(), tiff.begin(), tiff.end());
        // The segment's length counts its own two bytes but not the two of the marker. With the
        // 38-byte TIFF block the vector holds 48 bytes, so 46 is stored, high byte first.
        app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
        // The segment goes right after the two-byte start marker, which must stay the first thing
        // in the file.
        Bytes file(jpeg.begin(), jpeg.begin() + 2);
        file.insert(file.end(), app1.begin(), app1.end());
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
        Picture p;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(file, &p, &info, &error)) << error;
        EXPECT_EQ(info.orientation, o);
        // A grey JPEG, one channel: sample its block centres.
        Picture centres;
        // The sides are the decoded picture's, so a quarter turn, which gives 32 x 48, makes a
        // grid two wide and three high.
        centres.width = p.width / 16, centres.height = p.height / 16, centres.planes = 1;
        for (int32_t y = 0; y < centres.height; ++y)
            for (int32_t x = 0; x < centres.width; ++x)
                centres.pixels.push_back(p.pixels[(size_t(y * 16 + 8) * p.width + x * 16 + 8) * p.planes]);
        // JPEG changes the levels a little, hence a tolerance of 12, still well below half the 40
        // between labels.
        EXPECT_EQ(gridOf(centres, labels, 12), kDisplayed[o]) << "orientation " << o;
    }
}

// ---- what is carried over ----------------------------------------------------------------------

TEST(CarriedOver, ProfileAndResolutionSurviveEachFormatThatHoldsThem) {
    PictureInfo carried;
    testing_support::SeededRandom random(5);
    carried.iccProfile.resize(70000);  // more than one JPEG segment holds
    for (uint8_t& b : carried.iccProfile) b = random.byte();
    carried.pixelsPerMetreX = 3780;  // 96 dots per inch
    carried.pixelsPerMetreY = 2835;  // 72
    struct Case {
        Format format;
        int planes;
        bool keepsProfile, keepsResolution;
    } cases[] = {{Format::Png, 3, true, true},  {Format::Png, 2, true, true}, {Format::Jpeg, 3, true, true},
                 {Format::Bmp, 3, true, true},  {Format::Bmp, 1, true, true}, {Format::Bmp, 4, true, true},
                 {Format::Tga, 3, false, false}};
    for (const Case& c : cases) {
        // A small picture is enough, since this test is about what goes with the pixels and does
        // not compare the pixels themselves.
        const Picture p = noisePicture(17, 11, c.planes, 9);
        Picture back;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(encoded(p, c.format, carried), &back, &info, &error)) << error;
        const char* name = pictures::formatName(c.format);
        // Compares two truth values, so the check works both ways: a format listed as keeping the
        // profile must return it byte for byte, and TGA must not return it.
        EXPECT_EQ(info.iccProfile == carried.iccProfile, c.keepsProfile) << name;
        EXPECT_EQ(info.pixelsPerMetreX, c.keepsResolution ? 3780u : 0u) << name;
        EXPECT_EQ(info.pixelsPerMetreY, c.keepsResolution ? 2835u : 0u) << name;
        // The note is asked for with the information of the source picture, since it tells what
        // writing to this format loses. It must agree with what decoding the file has just shown.
        const std::string note = pictures::reductionNote(p.planes, carried, c.format);
        EXPECT_EQ(note.find("colour profile dropped") != std::string::npos, !c.keepsProfile) << note;
        EXPECT_EQ(note.find("resolution dropped") != std::string::npos, !c.keepsResolution) << note;
    }
}

TEST(CarriedOver, AProfileAndResolutionWrittenByAnotherPngWriterAreRead) {
    const Bytes profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e', 0, 1, 2, 3};
    // An iCCP chunk is a profile name, a zero byte that ends it, a compression method, 0 for
    // deflate, and then the zlib stream.
    Bytes iccp = {'s', 'R', 'G', 'B', 0, 0};
    const Bytes packed = zlibPacked(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    Bytes phys;
    // The two directions differ on purpose of the check: equal values would hide a reader that
    // swaps them. The byte after them is the unit, 1 for metres.
    big32(&phys, 11811);  // 300 dots per inch
    big32(&phys, 5906);
    phys.push_back(1);
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(makePng({1, 1, 8, 0, {0, 1}, {{"iCCP", iccp}, {"pHYs", phys}}}), &p, &info, &error))
        << error;
    EXPECT_EQ(info.iccProfile, profile);
    EXPECT_EQ(info.pixelsPerMetreX, 11811u);
    EXPECT_EQ(info.pixelsPerMetreY, 5906u);
}

TEST(CarriedOver, EachFormatGivesBackItsPixels) {
    struct Case {
        Format format;
        int planes, planesBack, tolerance;
    } cases[] = {{Format::Png, 1, 1, 0}, {Format::Png, 2, 2, 0}, {Format::Png, 3, 3, 0},
                 {Format::Png, 4, 4, 0}, {Format::Bmp, 1, 1, 0}, {Format::Bmp, 3, 3, 0},
                 {Format::Bmp, 4, 4, 0}, {Format::Tga, 1, 1, 0}, {Format::Tga, 3, 3, 0},
                 {Format::Tga, 4, 4, 0}};
    // Pixels are compared exactly, which a lossy format such as JPEG could not pass.
    for (const Case& c : cases) {
        // Tall enough for the PNG writer to cut several strips.
        const Picture p = noisePicture(301, c.format == Format::Png ? 1500 : 40, c.planes, 21);
        Picture back;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(encoded(p, c.format), &back, &info, &error)) << error;
        EXPECT_EQ(info.format, c.format);
        ASSERT_EQ(back.planes, c.planesBack) << pictures::formatName(c.format);
        ASSERT_EQ(back.width, p.width);
        ASSERT_EQ(back.height, p.height);
        EXPECT_TRUE(back.pixels == p.pixels) << pictures::formatName(c.format) << " " << c.planes;
    }
    // Grey with alpha in BMP comes back as colour with alpha.
    const Picture ga = noisePicture(5, 4, 2, 4);
    Picture back;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(encoded(ga, Format::Bmp), &back, &info, &error));
    ASSERT_EQ(back.planes, 4);
    // 5 x 4 pixels make 20. Two bytes of grey and alpha become four, with the grey repeated in the
    // colour channels and the alpha moved to the fourth.
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(back.pixels[i * 4], ga.pixels[i * 2]);
        EXPECT_EQ(back.pixels[i * 4 + 2], ga.pixels[i * 2]);
        EXPECT_EQ(back.pixels[i * 4 + 3], ga.pixels[i * 2 + 1]);
    }
}

TEST(PngWriter, StripsOfEveryKindFollowEachOtherInOneStream) {
    // Bands of about a strip each: a gradient the row filters turn into runs, noise, a noise tile
    // repeated along each row (the filters leave it noisy; only matches one tile back find it),
    // flat colour, and the tile again.
    const int32_t w = 301, band = 300, bands = 5;
    // The whole picture starts as noise. The second band is left like that, and the other four are
    // painted over in the loop.
    Picture p = noisePicture(w, band * bands, 3, 7);
    testing_support::SeededRandom random(8);
    for (int32_t y = 0; y < p.height; ++y) {
        // A new tile for each row, 16 pixels of 3 bytes. Since the next row has other bytes, the
        // repetition lies along the row, 48 bytes back, and the row above is no help in predicting
        // it.
        uint8_t tile[48];
        for (uint8_t& v : tile) v = random.byte();
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                uint8_t& v = p.pixels[(size_t(y) * w + x) * 3 + c];
                // Bands are 300 rows high: 0 is the gradient, 1 the noise, 3 the flat colour, and
                // 2 and 4 take the tile through the default case.
                switch (y / band) {
                case 0:
                    v = uint8_t(x + 2 * y + 50 * c);
                    break;
                case 1:
                    break;
                case 3:
                    v = uint8_t(90 + c);
                    break;
                default:
                    v = tile[(x % 16) * 3 + c];
                }
            }
    }
    const Bytes png = encoded(p, Format::Png);
    Picture back;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(png, &back, &info, &error)) << error;
    EXPECT_TRUE(back.pixels == p.pixels);
    EXPECT_EQ(encoded(p, Format::Png), png) << "the same picture gives the same bytes";
    // The noise band stays its size; the tiled bands shrink to their tiles, which run-length
    // matching alone would leave at their size.
    const size_t noise = size_t(band) * (w * 3 + 1);
    // The noise band is 300 x 904 = 271,200 bytes with its filter bytes, so the limit is 339,000.
    // Either tiled band left at full size would add another 271,200 and go well past it.
    EXPECT_LT(png.size(), noise + noise / 4) << withCommas(png.size());
}

TEST(PngWriter, EveryFormOfTheRowFilterKeepsTheCheapestWay) {
    // Rows around the 16-byte vectors' edges, of every pixel size, over a row above and over the
    // zeros above the first row; each kind of row is made for another way to win, and flat rows
    // make ways tie (the lower type is kept).
    testing_support::SeededRandom random(31);
    // Counts how often each filter type wins, for the check at the end that the rows made here
    // bring out all five.
    int wins[5] = {};
    for (int bpp = 1; bpp <= 4; ++bpp)
        for (size_t pixels : {1, 2, 3, 5, 7, 8, 15, 16, 17, 31, 33, 64, 100, 301})
            for (int kind = 0; kind < 7; ++kind) {
                const size_t length = pixels * size_t(bpp);
                Bytes above = random.bytes(length), row(length);
                for (size_t i = 0; i < length; ++i) {
                    // The row is built from left to right, so row[i - bpp] already has its final
                    // value when it is used as the left neighbour.
                    const int left = i >= size_t(bpp) ? row[i - bpp] : 0;
                    const int upperLeft = i >= size_t(bpp) ? above[i - bpp] : 0;
                    const int noise = random.range(-2, 2);
                    switch (kind) {
                    case 0:  // noise
                        row[i] = random.byte();
                        break;
                    case 1:  // small values: no neighbour helps
                        row[i] = uint8_t(random.range(0, 1));
                        break;
                    case 2:  // a gradient along the row
                        row[i] = uint8_t(left + 3 + noise);
                        break;
                    case 3:  // the row above again
                        row[i] = uint8_t(above[i] + noise);
                        break;
                    case 4:  // between the left and upper neighbours
                        row[i] = uint8_t(((left + above[i]) >> 1) + noise);
                        break;
                    case 5:  // a gradient across the rows: the row above moved along by the left's step
                        row[i] = uint8_t(above[i] + left - upperLeft + noise);
                        break;
                    default:  // flat, over a flat row
                        above[i] = 200;
                        row[i] = 200;
                    }
                }
                // The order matters: the second round overwrites the row above with zeros, so the
                // round that uses the real row above must come first.
                for (bool first : {false, true}) {
                    if (first) std::fill(above.begin(), above.end(), 0);
                    // The formulas: each way's bytes and their magnitudes as signed values.
                    Bytes expected;
                    // Starts at the largest value so that type 0 is taken whatever it costs.
                    uint64_t least = ~uint64_t(0);
                    for (int type = 0; type < 5; ++type) {
                        Bytes way = {uint8_t(type)};
                        uint64_t cost = 0;
                        for (size_t i = 0; i < length; ++i) {
                            const int a = i >= size_t(bpp) ? row[i - bpp] : 0, b = above[i];
                            const int c = i >= size_t(bpp) ? above[i - bpp] : 0;
                            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b),
                                      pc = std::abs(p - c);
                            const int predictor[5] = {0, a, b, (a + b) / 2,
                                                      pa <= pb && pa <= pc ? a
                                                      : pb <= pc           ? b
                                                                           : c};
                            // The byte is read as signed, so a difference of 255 counts as -1 and
                            // costs 1. Small steps down are then as cheap as small steps up.
                            const int8_t v = int8_t(uint8_t(row[i] - predictor[type]));
                            way.push_back(uint8_t(v));
                            cost += uint64_t(std::abs(int(v)));
                        }
                        // A strict comparison keeps the lower type when costs are equal. A flat
                        // row of 200 under another has cost 0 with both type 2 and type 4, and
                        // type 2 is expected.
                        if (cost < least) least = cost, expected = way;
                    }
                    ++wins[expected[0]];
                    // The outputs are one byte longer than the row, for the type in front. Both
                    // forms are compared with the formulas and not just with each other, so an
                    // error they share would still show.
                    Bytes vector(length + 1), scalar(length + 1), trial(length + 1);
                    pictures::filterPngRow(row.data(), above.data(), length, bpp, vector.data(),
                                           trial.data());
                    pictures::filterPngRowScalar(row.data(), above.data(), length, bpp, scalar.data(),
                                                 trial.data());
                    const std::string which = "bpp " + std::to_string(bpp) + ", " + std::to_string(pixels) +
                                              " pixels, kind " + std::to_string(kind) +
                                              (first ? ", first row" : "");
                    EXPECT_EQ(vector, expected) << which;
                    EXPECT_EQ(scalar, expected) << which;
                }
            }
    // Without this, a change to the rows above could leave a type untested while the rest of the
    // test went on passing.
    for (int type = 0; type < 5; ++type) EXPECT_GT(wins[type], 0) << "no row where type " << type << " wins";
}

TEST(CarriedOver, PngRowsOfEveryFilterTypeAndAdam7AreUndone) {
    // 5x3 RGB, every row with another filter, the expected pixels known beforehand.
    const std::vector<uint8_t> pixels = {1,  2,  3,  250, 251, 252, 7,   8,   9,  100, 0, 200, 33,  66,  99,
                                         4,  5,  6,  9,   9,   9,   200, 100, 0,  1,   1, 1,   255, 255, 255,
                                         60, 70, 80, 61,  71,  81,  59,  69,  79, 0,   0, 0,   128, 128, 128};
    // Filters row y with the given type from the known pixels, which lets the loop below put any
    // type on any row. A row is 15 bytes, five pixels of three.
    auto filtered = [&](int type, size_t y) {
        Bytes row = {uint8_t(type)};
        for (size_t i = 0; i < 15; ++i) {
            const int a = i >= 3 ? pixels[y * 15 + i - 3] : 0, b = y ? pixels[(y - 1) * 15 + i] : 0;
            const int c = i >= 3 && y ? pixels[(y - 1) * 15 + i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int predictor[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            row.push_back(uint8_t(pixels[y * 15 + i] - predictor[type]));
        }
        return row;
    };
    for (int first = 0; first < 5; ++first) {
        Bytes raw;
        for (size_t y = 0; y < 3; ++y) {
            // Starting from 3 the rows have types 3, 0 and 2. Over the five starts each row meets
            // each type, including row 0, where the types that look up must see zeros.
            const Bytes row = filtered(int((first + y * 2) % 5), y);
            raw.insert(raw.end(), row.begin(), row.end());
        }
        Picture p;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(makePng({5, 3, 8, 2, raw, {}}), &p, &info, &error)) << error;
        EXPECT_EQ(p.pixels, pixels) << "first filter " << first;
    }
    // Adam7: the seven passes' pixels, each pass's rows with filter 0, on a 9x9 grey picture.
    static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    Bytes raw;
    // The four numbers of a pass are read here as first column, first row, column step and row
    // step. The second pass, {4, 0, 8, 8}, finds x = 4 in rows 0 and 8: two rows of one pixel,
    // with values 4 and 76. A pixel's value is its place in the picture, at most 80, so one put in
    // the wrong place shows.
    for (const auto& pass : kPass)
        for (int y = pass[1]; y < 9; y += pass[3]) {
            raw.push_back(0);
            for (int x = pass[0]; x < 9; x += pass[2]) raw.push_back(uint8_t(y * 9 + x));
        }
    Bytes png = makePng({9, 9, 8, 0, raw, {}});
    png[8 + 8 + 12] = 1;  // the header's interlace byte
    // A chunk's CRC covers its name and data but not its length: 4 + 13 = 17 bytes from byte 12.
    // It must be made again after the change above, or the file would be refused for its CRC
    // before the passes are read.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(png, &p, &info, &error)) << error;
    for (int i = 0; i < 81; ++i) EXPECT_EQ(p.pixels[i], i);
}

TEST(CarriedOver, PalettesAndSmallDepthsBecomeWholeBytes) {
    // A 2-bit palette picture with a transparent entry; a 1-bit grey one.
    Picture p;
    PictureInfo info;
    std::string error;
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // The byte 0x1B is 00 01 10 11 in binary, so the four 2-bit pixels name the palette entries 0,
    // 1, 2 and 3 in turn.
    ASSERT_TRUE(decodes(makePng({4, 1, 2, 3, {0, 0x1B}, {{"PLTE", palette}, {"tRNS", {255, 128}}}}), &p,
                        &info, &error))
        << error;
    EXPECT_EQ(p.planes, 4);
    // tRNS gives alpha for the first two entries alone; the entries beyond it are opaque, hence
    // 255 for the last two pixels.
    EXPECT_EQ(p.pixels, Bytes({255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 9, 9, 9, 255}));
    // Ten 1-bit pixels need two bytes: 0xA5 is 10100101, and the top two bits of 0x80 are the last
    // two pixels, the other six being padding. A set bit becomes 255, not 1.
    ASSERT_TRUE(decodes(makePng({10, 1, 1, 0, {0, 0xA5, 0x80}, {}}), &p, &info, &error)) << error;
    EXPECT_EQ(p.pixels, Bytes({255, 0, 255, 0, 0, 255, 0, 255, 255, 0}));
}

// ---- the format an output's name asks for ----------------------------------------------------

TEST(FormatForPath, TheExtensionNamesTheFormat) {
    // `format` is compared only when `known` is true; in the other rows it just fills the place.
    // Those rows pin down what an extension is: the part after the last dot counts, so a.png.gif
    // is not a PNG, and a dot in a folder's name does not.
    struct Case {
        const char* path;
        bool known;
        Format format;
    } cases[] = {
        {"out.png", true, Format::Png},      {"C:\\x\\OUT.PNG", true, Format::Png},
        {"a.jpg", true, Format::Jpeg},       {"a.JPEG", true, Format::Jpeg},
        {"a.jpe", true, Format::Jpeg},       {"a.bmp", true, Format::Bmp},
        {"a.dib", true, Format::Bmp},        {"a.Tga", true, Format::Tga},
        {"a.png.gif", false, Format::Png},   {"a.webp", false, Format::Png},
        {"noextension", false, Format::Png}, {"folder.png\\name", false, Format::Png},
        {"a.", false, Format::Png},
    };
    for (const Case& c : cases) {
        // Starts as Tga so that in the PNG, JPEG and BMP rows a result that was not set would
        // show.
        Format f = Format::Tga;
        std::string error;
        EXPECT_EQ(pictures::formatForPath(c.path, &f, &error), c.known) << c.path;
        if (c.known)
            EXPECT_EQ(f, c.format) << c.path;
        else
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
}

// ---- size limits -----------------------------------------------------------------------------

TEST(SizeLimits, TheRealLimitIsNamed) {
    Picture p;
    PictureInfo info;
    std::string error;
    // Sides beyond the filter interface's 16 bits, whatever the memory.
    EXPECT_FALSE(decodes(makePng({40000, 1, 8, 0, Bytes(40001, 0), {}}), &p, &info, &error));
    EXPECT_NE(error.find("at most 32767 pixels a side"), std::string::npos) << error;
    EXPECT_TRUE(p.pixels.empty());

    // A JPEG frame header of 30000x30000 colour pixels: 2.5 GiB, more than the 32-bit host holds;
    // the 64-bit host takes the size and refuses the file for what it lacks (its quantization
    // tables).
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 17,   8,    0x75, 0x30, 0x75, 0x30, 3,    1,
                  0x11, 0,    2,    0x11, 0, 3,    0x11, 0,    0xFF, 0xDA, 0,    12,   3,
                  1,    0,    2,    0x11, 3, 0x11, 0,    0x3F, 0,    0x12, 0x34, 0xFF, 0xD9};
    EXPECT_FALSE(decodes(jpeg, &p, &info, &error));
    // 0x7530 is 30000, and 30000 x 30000 x 3 = 2,700,000,000 bytes, which is 2,575 MiB when
    // rounded. The pointer size tells which host was built and so which refusal to expect.
    if (sizeof(void*) == 4) {
        EXPECT_NE(error.find("the 32-bit velloway-host holds at most 512 MiB"), std::string::npos) << error;
        EXPECT_NE(error.find("the 64-bit one takes pictures up to 32767 pixels a side"), std::string::npos);
        EXPECT_NE(error.find("30000x30000 with 3 channel(s) is 2,575 MiB of pixels"), std::string::npos)
            << error;
    } else {
        EXPECT_EQ(error.find("MiB of pixels"), std::string::npos) << error;
        EXPECT_NE(error.find("damaged JPEG (Quantization table 0x00 was not defined)"), std::string::npos)
            << error;
    }
    EXPECT_TRUE(p.pixels.empty());
    // The first factor is widened before multiplying because 32767 x 32767 x 4 = 4,294,705,156
    // does not fit a 32-bit signed int.
    EXPECT_EQ(pictures::maxPictureBytes(),
              sizeof(void*) == 4 ? uint64_t(512) << 20 : uint64_t(32767) * 32767 * 4);
}

// A Huffman table of 300 codes ahead of the frame header: libjpeg-turbo counts the codes before
// it builds the table, and refuses it there.
TEST(DamagedJpeg, ATableTooLargeBeforeTheFrameHeaderIsRefusedFirst) {
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xC4, 0x01, 0x3F, 0x00};  // DHT of 2 + 17 + 300 bytes, DC table 0
    for (int i = 0; i < 14; ++i) jpeg.push_back(0);
    // The sixteen counts are fourteen zeros, 45 and 255. Their sum of 300 is more than the 256
    // values a byte can name, so no valid table has it.
    jpeg.insert(jpeg.end(), {45, 255});  // 300 codes of 15 and 16 bits
    // The values must be there in full, since the segment's length covers them; otherwise the file
    // could be refused as cut short. Past 255 they start again from 0.
    for (int i = 0; i < 300; ++i) jpeg.push_back(uint8_t(i));
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9});
    Picture p;
    PictureInfo info;
    std::string error;
    EXPECT_FALSE(decodes(jpeg, &p, &info, &error));
    // Compared whole and not searched for a part, so the refusal must come from the table and not
    // from anything later in the file.
    EXPECT_EQ(error, "damaged JPEG (Bogus Huffman table definition)");
}

TEST(SizeLimits, NotAPictureIsSaidSo) {
    Picture p;
    PictureInfo info;
    std::string error;
    EXPECT_FALSE(decodes(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, &p, &info, &error));
    EXPECT_NE(error.find("not a picture this host reads"), std::string::npos);
    EXPECT_FALSE(decodes(Bytes{}, &p, &info, &error));
    EXPECT_NE(error.find("empty"), std::string::npos);
}

// ---- the picture source ---------------------------------------------------------------------

namespace {

// `file` handed out at most `piece` bytes a call. `position` is the next byte it hands out;
// the reader fails with "the disk went away" once a read would reach `failAt` in the read
// after `failAfterRewinds` rewinds.
struct PiecesOf {
    const Bytes* file = nullptr;
    size_t piece = 1;
    // Shared pointers, because each function made below holds a copy of this struct. Reader,
    // rewinder and test must see one position and one count; with plain members a rewind would
    // move its own copy and the reader would carry on where it was.
    std::shared_ptr<size_t> position = std::make_shared<size_t>(0);
    std::shared_ptr<int> rewinds = std::make_shared<int>(0);
    // With the largest size_t as the default no read gets past the limit, so the reader does not
    // fail unless a test sets this.
    size_t failAt = SIZE_MAX;
    int failAfterRewinds = 0;

    pictures::ByteReader reader() const {
        // Captures a copy and not `this`, so the function may outlive the struct. The file is held
        // by pointer alone and must live as long as the function is called.
        PiecesOf self = *this;
        return [self](uint8_t* data, size_t capacity, size_t* got, std::string* why) {
            // A reference into the shared position, so the advance below is seen by the other
            // copies. At the end of the file the count comes out as 0 and the call still succeeds,
            // which is how the end is reported.
            size_t& at = *self.position;
            *got = std::min({self.piece, capacity, self.file->size() - at});
            // The count of rewinds must match exactly, so reads before and after the chosen one
            // are left alone. A failing call returns before the position moves.
            if (*self.rewinds == self.failAfterRewinds && at + *got > self.failAt) {
                *why = "the disk went away";
                return false;
            }
            std::copy(self.file->begin() + std::ptrdiff_t(at), self.file->begin() + std::ptrdiff_t(at + *got),
                      data);
            at += *got;
            return true;
        };
    }
    pictures::ByteRewind rewinder() const {
        PiecesOf self = *this;
        return [self](std::string*) {
            *self.position = 0;
            ++*self.rewinds;
            return true;
        };
    }
};

// A source over `file` read through a reader that hands out at most `piece` bytes a call:
// gathered, or (`twice`) read twice through a window.
std::unique_ptr<pictures::PictureSource> sourceInPieces(const Bytes& file, size_t piece, bool twice,
                                                        std::string* error) {
    // The functions passed on keep a pointer to `file`, so the caller's bytes must outlive the
    // source that is returned.
    PiecesOf pieces;
    pieces.file = &file;
    pieces.piece = piece;
    return twice ? pictures::openPictureSource(pieces.reader(), pieces.rewinder(), 1 << 30, error)
                 : pictures::openPictureSource(pieces.reader(), 1 << 30, error);
}

bool sameInfo(const PictureInfo& a, const PictureInfo& b) {
    return a.format == b.format && a.bitsPerChannel == b.bitsPerChannel && a.depthReduced == b.depthReduced &&
           a.orientation == b.orientation && a.iccProfile == b.iccProfile &&
           a.pixelsPerMetreX == b.pixelsPerMetreX && a.pixelsPerMetreY == b.pixelsPerMetreY;
}

// `png` with `chunks` put after its picture data, before IEND.
Bytes withChunksAfterData(Bytes png, const std::vector<std::pair<std::string, Bytes>>& chunks) {
    // Works on its own copy and takes off the last 12 bytes, so `png` must end with an empty IEND.
    // A new IEND is written after the added chunks.
    png.resize(png.size() - 12);
    for (const auto& c : chunks) pngChunk(&png, c.first.c_str(), c.second);
    pngChunk(&png, "IEND", {});
    return png;
}

}  // namespace

TEST(PictureSource, EveryFormatGivesTheWholeReadsRowsFromBytesAndFromPieces) {
    // Rows decoded as asked (PNG, JPEG) and pictures decoded whole behind the same interface
    // (BMP, TGA, interlaced PNG) give what decodePicture gives.
    struct Case {
        const char* what;
        Bytes file;
        bool rows;
    };
    std::vector<Case> cases = {
        {"PNG RGBA", encoded(noisePicture(33, 17, 4, 1), Format::Png), true},
        {"PNG grey", encoded(noisePicture(5, 40, 1, 2), Format::Png), true},
        {"JPEG RGB", encoded(noisePicture(40, 24, 3, 3), Format::Jpeg), true},
        {"JPEG grey", encoded(noisePicture(17, 9, 1, 4), Format::Jpeg), true},
        {"BMP", encoded(noisePicture(13, 7, 3, 5), Format::Bmp), false},
        {"TGA", encoded(noisePicture(6, 11, 4, 6), Format::Tga), false},
    };
    // A 1x1 grey picture interlaced: only the first of the seven passes holds a pixel.
    Bytes adam7 = makePng({1, 1, 8, 0, {0, 77}, {}});
    adam7[8 + 8 + 12] = 1;  // IHDR's interlace byte, its checksum made again
    const uint32_t crc = uint32_t(crc32(0, adam7.data() + 12, 17));
    for (int i = 0; i < 4; ++i) adam7[29 + i] = uint8_t(crc >> (24 - 8 * i));
    cases.push_back({"interlaced PNG", adam7, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture whole;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(c.file, &whole, &info, &error)) << error;
        // Piece 0: the source over the bytes in memory.
        const std::pair<size_t, bool> ways[] = {{0, false}, {1, false}, {7, false},  {4096, false},
                                                {1, true},  {7, true},  {4096, true}};
        // One and seven bytes at a time split markers, lengths and names between calls, so a
        // decoder that expects a whole field from one read would fail here.
        for (const auto& [piece, twice] : ways) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + (twice ? ", read twice" : ""));
            std::unique_ptr<pictures::PictureSource> source =
                piece == 0 ? pictures::openPictureSource(c.file.data(), c.file.size(), &error)
                           : sourceInPieces(c.file, piece, twice, &error);
            ASSERT_TRUE(source) << error;
            EXPECT_EQ(source->decodesRows(), c.rows);
            EXPECT_EQ(source->width(), whole.width);
            EXPECT_EQ(source->height(), whole.height);
            EXPECT_EQ(source->planes(), whole.planes);
            EXPECT_EQ(source->info().format, info.format);
            EXPECT_TRUE(sameInfo(source->info(), info));
            Picture rows;
            ASSERT_TRUE(pictures::readWhole(source.get(), &rows, &error)) << error;
            EXPECT_EQ(rows.pixels, whole.pixels);
            EXPECT_FALSE(source->failed()) << source->failure();
            // Filled with a pattern so that a write by the refused call would show. The count of
            // rows read must not move either.
            Bytes spare(source->rowBytes(), 0xA5);
            EXPECT_FALSE(source->next(spare.data())) << "a row past the last";
            EXPECT_EQ(spare, Bytes(source->rowBytes(), 0xA5)) << "the row is left as it was";
            EXPECT_EQ(source->rowsRead(), whole.height);
        }
    }
}

TEST(PictureSource, DataDamagedPartWayFailsThereWithTheWholeReadsReason) {
    // Rows of filter type 0 for the first half, then a row naming filter type 9.
    const uint32_t w = 8, h = 20;
    Bytes raw;
    // The rows are 25 bytes with a valid zlib stream and valid CRCs, so nothing is wrong until the
    // filter byte of row 10 is looked at.
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(y == 10 ? 9 : 0);
        for (uint32_t x = 0; x < w * 3; ++x) raw.push_back(uint8_t(x + y));
    }
    const Bytes file = makePng({w, h, 8, 2, raw, {}});
    Picture whole;
    PictureInfo info;
    std::string wholeError, error;
    ASSERT_FALSE(decodes(file, &whole, &info, &wholeError));
    std::unique_ptr<pictures::PictureSource> source =
        pictures::openPictureSource(file.data(), file.size(), &error);
    // Opening succeeds although the whole read refuses the file: from memory the damage is met
    // when its row is decoded. A source read twice is checked ahead, as the tests further down
    // show.
    ASSERT_TRUE(source) << error;
    Bytes row(source->rowBytes());
    int32_t good = 0;
    while (source->next(row.data())) ++good;
    // Rows 0 to 9 come out, and the failed row is not counted as read.
    EXPECT_EQ(good, 10);
    EXPECT_EQ(source->rowsRead(), 10);
    EXPECT_TRUE(source->failed());
    EXPECT_EQ(source->failure(), wholeError);
    EXPECT_FALSE(source->next(row.data())) << "a failed source stays failed";
    EXPECT_EQ(source->failure(), wholeError);
}

TEST(PictureSource, AReaderThatFailsOrAFileOverTheLimitIsRefused) {
    const Bytes file = encoded(noisePicture(9, 9, 3, 7), Format::Png);
    std::string error;
    pictures::ByteReader broken = [](uint8_t*, size_t, size_t*, std::string* why) {
        *why = "the disk went away";
        return false;
    };
    EXPECT_FALSE(pictures::openPictureSource(broken, 1 << 30, &error));
    EXPECT_EQ(error, "the disk went away");
    // Captured by reference, so the reader carries on from where its last call stopped.
    size_t at = 0;
    pictures::ByteReader whole = [&](uint8_t* data, size_t capacity, size_t* got, std::string*) {
        *got = std::min(capacity, file.size() - at);
        std::copy(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + *got), data);
        at += *got;
        return true;
    };
    // A limit one byte below the file's size is the tightest that must still refuse it.
    EXPECT_FALSE(pictures::openPictureSource(whole, file.size() - 1, &error));
    EXPECT_NE(error.find("over"), std::string::npos) << error;
    // A reader that holds no function must be refused with a reason, not called: calling an empty
    // std::function throws.
    EXPECT_FALSE(pictures::openPictureSource(pictures::ByteReader(), 0, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PictureSource, ReadTwiceItHoldsAWindowOfTheFileNotTheFile) {
    // Noise hardly compresses: files of some hundreds of KiB, many times the window.
    const Picture rgb = noisePicture(300, 300, 3, 11);
    // The rows are 300 x 901 = 270,300 bytes of noise that deflate cannot shrink much, which keeps
    // the file above the 256 KiB asked for below.
    const Bytes png = makePng({300, 300, 8, 2, unfilteredRows(rgb.pixels, 900), {}});
    const Bytes jpeg = encoded(noisePicture(512, 512, 3, 12), Format::Jpeg);
    for (const Bytes* file : {&png, &jpeg}) {
        SCOPED_TRACE(file == &png ? "PNG" : "JPEG");
        ASSERT_GT(file->size(), size_t(256) << 10);
        Picture whole;
        PictureInfo info;
        std::string error;
        ASSERT_TRUE(decodes(*file, &whole, &info, &error)) << error;
        PiecesOf pieces;
        pieces.file = file;
        pieces.piece = 4096;
        std::unique_ptr<pictures::PictureSource> source =
            pictures::openPictureSource(pieces.reader(), pieces.rewinder(), 1 << 30, &error);
        ASSERT_TRUE(source) << error;
        EXPECT_TRUE(source->decodesRows());
        EXPECT_EQ(*pieces.rewinds, 2) << "started again after its signature and after the check";
        Bytes row(source->rowBytes());
        ASSERT_TRUE(source->next(row.data())) << source->failure();
        EXPECT_EQ(row, Bytes(whole.pixels.begin(), whole.pixels.begin() + std::ptrdiff_t(row.size())));
        // The reader's shared position shows how much of the file was taken. Below half after one
        // row means the second read goes along with the rows and does not gather the file first.
        EXPECT_LT(*pieces.position, file->size() / 2) << "the first row read most of the file";
        Picture rest;
        for (int32_t y = 1; y < source->height(); ++y) {
            ASSERT_TRUE(source->next(row.data())) << source->failure();
            rest.pixels.insert(rest.pixels.end(), row.begin(), row.end());
        }
        EXPECT_TRUE(std::equal(rest.pixels.begin(), rest.pixels.end(), whole.pixels.begin() + row.size()));
        // By the last row the reader must be within 64 bytes of the end. Together with the check
        // after the first row, this shows the bytes being taken as rows are asked for.
        EXPECT_GT(*pieces.position, file->size() - 64) << "every row read without its file's bytes";
    }
}

TEST(PictureSource, ReadTwiceWhatFollowsThePictureDataAnswersAsTheWholeRead) {
    // What stands after the picture data is known before the first row: the picture's
    // information, a turn, damage. Each answer, read twice in pieces, is the whole read's.
    const Picture rgb = noisePicture(6, 4, 3, 13);
    const Bytes png = makePng({6, 4, 8, 2, unfilteredRows(rgb.pixels, 18), {}});
    Bytes resolution;
    big32(&resolution, 3780);
    big32(&resolution, 2835);
    resolution.push_back(1);
    Bytes profile = {'p', 'r', 'o', 'f', 0, 0};
    const Bytes packedProfile = zlibPacked(Bytes(300, 0x42));
    profile.insert(profile.end(), packedProfile.begin(), packedProfile.end());
    Bytes badCrc = withChunksAfterData(png, {{"tEXt", {'a', 0, 'b'}}});
    badCrc[badCrc.size() - 12 - 5] ^= 1;  // the tEXt chunk's CRC
    Bytes cut = png;
    // Six of IEND's 12 bytes remain, so the length is whole but the name is not.
    cut.resize(cut.size() - 6);
    Bytes jpegTurned = encoded(noisePicture(8, 5, 3, 14), Format::Jpeg);
    Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    const Bytes tiff = exifBlock(6, true);
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    app1[2] = uint8_t((app1.size() - 2) >> 8);
    app1[3] = uint8_t(app1.size() - 2);
    // A JPEG ends with a two-byte end marker. Putting the segment just before it means that the
    // turn is not met until the compressed picture has gone by.
    jpegTurned.insert(jpegTurned.end() - 2, app1.begin(), app1.end());  // before the end marker
    struct Case {
        const char* what;
        Bytes file;
        bool rows;  // decoded as rows are asked for
    };
    // `rows` is false for a turned picture, whose first displayed row needs data from the whole
    // stored one. For the files that are refused it is not looked at, since the loop goes on to
    // the next piece size before that check.
    const Case cases[] = {
        {"resolution after the data", withChunksAfterData(png, {{"pHYs", resolution}}), true},
        {"profile after the data", withChunksAfterData(png, {{"iCCP", profile}}), true},
        {"turn after the data", withChunksAfterData(png, {{"eXIf", exifBlock(6, false)}}), false},
        {"a JPEG turned at its end", jpegTurned, false},
        {"a bad CRC after the data", badCrc, false},
        {"an unknown critical chunk after the data", withChunksAfterData(png, {{"QUUX", {1}}}), false},
        {"cut inside IEND", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Picture whole;
        PictureInfo info;
        std::string wholeError, error;
        // The whole read decides what to expect, both whether the file is accepted and the exact
        // words of a refusal, so the two ways of reading cannot drift apart unnoticed.
        const bool ok = decodes(c.file, &whole, &info, &wholeError);
        for (size_t piece : {size_t(1), size_t(5), size_t(4096)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            std::unique_ptr<pictures::PictureSource> source = sourceInPieces(c.file, piece, true, &error);
            // The damage lies after the picture data, yet there must be no source at all: the
            // first pass has read to the end before any row is handed out.
            if (!ok) {
                EXPECT_FALSE(source) << "refused before its first row";
                EXPECT_EQ(error, wholeError);
                continue;
            }
            ASSERT_TRUE(source) << error;
            EXPECT_EQ(source->decodesRows(), c.rows);
            EXPECT_TRUE(sameInfo(source->info(), info));
            Picture rows;
            ASSERT_TRUE(pictures::readWhole(source.get(), &rows, &error)) << error;
            EXPECT_EQ(rows.width, whole.width);
            EXPECT_EQ(rows.pixels, whole.pixels);
        }
    }
    // The cases above hold what they say.
    Picture p;
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(decodes(withChunksAfterData(png, {{"pHYs", resolution}}), &p, &info, &error)) << error;
    EXPECT_EQ(info.pixelsPerMetreX, 3780u);
    ASSERT_TRUE(decodes(withChunksAfterData(png, {{"iCCP", profile}}), &p, &info, &error)) << error;
    EXPECT_EQ(info.iccProfile, Bytes(300, 0x42));
    ASSERT_TRUE(decodes(jpegTurned, &p, &info, &error)) << error;
    EXPECT_EQ(info.orientation, 6);
    EXPECT_FALSE(decodes(badCrc, &p, &info, &error));
    EXPECT_NE(error.find("CRC of chunk tEXt"), std::string::npos) << error;
}

TEST(PictureSource, ReadTwiceAFileThatCannotBeReadAgainSaysWhy) {
    const Bytes png = makePng({64, 64, 8, 0, unfilteredRows(noisePicture(64, 64, 1, 15).pixels, 64), {}});
    const Bytes jpeg = encoded(noisePicture(64, 64, 3, 16), Format::Jpeg);
    for (const Bytes* file : {&png, &jpeg}) {
        SCOPED_TRACE(file == &png ? "PNG" : "JPEG");
        std::string error;
        // A reader that cannot start again.
        PiecesOf pieces;
        pieces.file = file;
        pieces.piece = 512;
        pictures::ByteRewind stuck = [](std::string* why) {
            *why = "a pipe does not start again";
            return false;
        };
        // The reader itself works here; starting again is what fails, and its reason must come
        // through unchanged.
        EXPECT_FALSE(pictures::openPictureSource(pieces.reader(), stuck, 1 << 30, &error));
        EXPECT_EQ(error, "a pipe does not start again");
        // A reader that fails part-way through the second read: the rows fail with its reason.
        PiecesOf failing = pieces;
        // Copying `pieces` shares its position, which the attempt above has moved on, so this
        // reader needs one of its own. The rewind count is still 0, because the rewind that failed
        // did not touch it.
        failing.position = std::make_shared<size_t>(0);
        failing.failAt = file->size() / 2;
        failing.failAfterRewinds = 2;  // the signature, the check, then the rows
        std::unique_ptr<pictures::PictureSource> source =
            pictures::openPictureSource(failing.reader(), failing.rewinder(), 1 << 30, &error);
        ASSERT_TRUE(source) << error;
        Picture rows;
        EXPECT_FALSE(pictures::readWhole(source.get(), &rows, &error));
        EXPECT_EQ(error, "the disk went away");
        // Some rows came out before the failure, which shows that it happened while rows were
        // being read and not at the start.
        EXPECT_GT(source->rowsRead(), 0);
        // And failing in the check, the source is refused with it.
        failing.position = std::make_shared<size_t>(0);
        // The source above has rewound this counter's copy twice, so the count starts afresh along
        // with the position. With a limit of 1 the failure falls in the checking pass, before a
        // source exists.
        failing.rewinds = std::make_shared<int>(0);
        failing.failAfterRewinds = 1;
        EXPECT_FALSE(pictures::openPictureSource(failing.reader(), failing.rewinder(), 1 << 30, &error));
        EXPECT_EQ(error, "the disk went away");
    }
}
