// Decoding a picture from the bytes of its file: a plain picture comes out as stored, and damage
// that the decoder library cannot be trusted with is refused, with a reason, before it reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_codec.h"

namespace {

bool decodePicture(const std::vector<uint8_t>& bytes, pictures::Picture* picture, std::string* error) {
    pictures::PictureInfo info;
    return pictures::decodePicture(bytes.data(), bytes.size(), picture, &info, error);
}

void putWord(std::vector<uint8_t>& bytes, size_t value) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

// One Huffman table segment (marker FF C4) whose sixteen counts add up to `codes`.
std::vector<uint8_t> huffmanSegment(int codes) {
    std::vector<uint8_t> segment = {0xFF, 0xC4};
    putWord(segment, 2 + 17 + size_t(codes));
    segment.push_back(0x00);  // class 0, slot 0
    int left = codes;
    for (int i = 0; i < 16; ++i) {
        const int count = left < 255 ? left : 255;
        segment.push_back(uint8_t(count));
        left -= count;
    }
    for (int i = 0; i < codes; ++i) segment.push_back(uint8_t(i));
    return segment;
}

// A JPEG start, the given segments and an end.
std::vector<uint8_t> jpeg(const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> bytes = {0xFF, 0xD8};
    for (const std::vector<uint8_t>& s : segments) bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

// An application segment whose payload holds bytes that look like a table marker.
const std::vector<uint8_t> kAppWithMarkerBytes = {0xFF, 0xE1, 0x00, 0x16, 'E',  'x',  'i',  'f',
                                                  0,    0,    0xFF, 0xC4, 0x00, 0x13, 0x00, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A scan header for one component and entropy-coded data with a stuffed 0xFF and a restart.
const std::vector<uint8_t> kScan = {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F,
                                    0x00, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};

// A frame header of one 8x8 component (marker C0 sequential, C2 progressive).
std::vector<uint8_t> frame(uint8_t marker) {
    return {0xFF, marker, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
}

// A scan of component 1 with table selectors `tables` (DC number << 4 | AC number), a spectral
// range and approximation byte, then two bytes of data.
std::vector<uint8_t> scan(uint8_t tables, uint8_t start, uint8_t end, uint8_t approximation) {
    return {0xFF, 0xDA, 0x00, 0x08, 1, 1, tables, start, end, approximation, 0x12, 0x34};
}

// A Huffman table segment of class `tableClass` (0 DC, 1 AC) and number `number`, of two codes.
std::vector<uint8_t> table(int tableClass, int number) {
    std::vector<uint8_t> s = huffmanSegment(2);
    s[4] = uint8_t(tableClass << 4 | number);
    return s;
}

// A whole picture around the segments: a frame before them, a scan after, as a reader needs to
// get as far as the tables.
std::vector<uint8_t> framed(std::vector<std::vector<uint8_t>> segments) {
    segments.insert(segments.begin(), frame(0xC0));
    segments.push_back(scan(0x00, 0, 63, 0));
    return jpeg(segments);
}

TEST(PictureDecodeTest, RefusesJpegHuffmanTablesOfMoreThan256Codes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;
    };
    const Case cases[] = {
        {"257 codes", framed({huffmanSegment(257)}), true},
        // Bytes between segments that are no marker: refused before any table is read.
        {"after padding and fill bytes",
         framed({huffmanSegment(12), {0x00, 0x17, 0xFF, 0xFF}, huffmanSegment(300)}), false},
        {"every count 255", framed({huffmanSegment(16 * 255)}), true},
        {"after a scan", framed({huffmanSegment(12), table(1, 0), kScan, huffmanSegment(700)}), true},
        {"the second table of a segment", framed({[] {
             std::vector<uint8_t> s = huffmanSegment(2);
             const std::vector<uint8_t> second = huffmanSegment(400);
             s.insert(s.end(), second.begin() + 4, second.end());
             const size_t length = s.size() - 2;
             s[2] = uint8_t(length >> 8);
             s[3] = uint8_t(length);
             return s;
         }()}),
         true},
        {"256 codes", framed({huffmanSegment(256)}), false},
        // stb builds a table wherever it meets one, also while it looks for the frame header.
        {"before the frame header", jpeg({huffmanSegment(257), frame(0xC0), scan(0x00, 0, 63, 0)}), true},
        // A segment too short for its counts: they are read from the markers after it.
        {"before the frame, counts past the segment",
         {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x03, 0x01, 0xFF, 0xC2, 0x00, 0x02, 0xFF, 0xD9},
         true},
        {"marker bytes inside an application segment", framed({kAppWithMarkerBytes, huffmanSegment(5)}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures::Picture picture;
        std::string error;
        // None of these is a whole picture: each fails, the question is where. Our guard or
        // libjpeg's reading of the segment, whichever comes first, refuses the table.
        EXPECT_FALSE(decodePicture(c.bytes, &picture, &error));
        const bool forTheTable = error.find("Huffman table of") != std::string::npos ||
                                 error.find("Bogus Huffman table definition") != std::string::npos;
        EXPECT_EQ(forTheTable, c.refused) << error;
    }
}

TEST(PictureDecodeTest, RefusesJpegScansThatUseATableNotYetDefined) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool refused;
    };
    const Case cases[] = {
        {"sequential, no AC table", jpeg({frame(0xC0), table(0, 0), scan(0x00, 0, 63, 0)}), true},
        {"sequential, DC table 1 missing",
         jpeg({frame(0xC0), table(0, 0), table(1, 0), scan(0x10, 0, 63, 0)}), true},
        {"progressive, AC scan before its table",
         jpeg({frame(0xC2), table(0, 0), scan(0x00, 0, 0, 0), scan(0x00, 1, 63, 0), table(1, 0)}), true},
        {"progressive, first DC scan without a DC table", jpeg({frame(0xC2), scan(0x00, 0, 0, 0)}), true},
        {"sequential, both tables", jpeg({frame(0xC0), table(0, 0), table(1, 0), scan(0x00, 0, 63, 0)}),
         false},
        {"progressive, each table before the scan that uses it",
         jpeg({frame(0xC2), table(0, 0), scan(0x00, 0, 0, 0), table(1, 0), scan(0x00, 1, 63, 0)}), false},
        {"progressive, DC refinement needs no table", jpeg({frame(0xC2), scan(0x00, 0, 0, 0x10)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures::Picture picture;
        std::string error;
        const bool decoded = decodePicture(c.bytes, &picture, &error);
        EXPECT_FALSE(decoded && c.refused);
        EXPECT_EQ(error.find("the file has not defined") != std::string::npos, c.refused) << error;
    }
}

TEST(PictureDecodeTest, DecodesAStoredPictureAsItIs) {
    // A 2x1 BMP, 24 bits a pixel: rows bottom-up, pixels blue-green-red, rows padded to 4 bytes.
    std::vector<uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0, 0,  0,  54, 0,   0,   0,  // file header
                                40,  0,   0,  0, 2, 0, 0, 0, 1,  0,  0,  0,   1,   0, 24, 0,
                                0,   0,   0,  0, 8, 0, 0, 0, 0,  0,  0,  0,   0,   0, 0,  0,
                                0,   0,   0,  0, 0, 0, 0, 0, 30, 20, 10, 250, 128, 5, 0,  0};
    pictures::Picture picture;
    std::string error;
    ASSERT_TRUE(decodePicture(bmp, &picture, &error)) << error;
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(picture.planes, 3);
    EXPECT_EQ(picture.pixels, (std::vector<uint8_t>{10, 20, 30, 5, 128, 250}));
}

// A 2x1 BMP of 32 bits a pixel with a header of `headerSize` bytes and compression 0 (none) or
// 3 (bit fields). Bit fields follow a 40-byte header; a version 4 or 5 header (108, 124 bytes)
// holds them, the fourth the alpha mask. Each pixel's fourth byte is 0x80.
std::vector<uint8_t> bmp32(uint32_t headerSize, uint32_t compression, uint32_t alphaMask) {
    const uint32_t masksAfter = headerSize == 40 && compression == 3 ? 12 : 0;
    const uint32_t offset = 14 + headerSize + masksAfter;
    std::vector<uint8_t> b = {'B', 'M'};
    auto put32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    put32(offset + 8);
    put32(0);
    put32(offset);
    put32(headerSize);
    put32(2);
    put32(1);
    put32(1 | 32 << 16);  // one plane, 32 bits a pixel
    put32(compression);
    for (int i = 0; i < 5; ++i) put32(i == 0 ? 8 : 0);  // pixel bytes, resolution, palette
    if (headerSize >= 108 || masksAfter) {
        put32(0x00FF0000);
        put32(0x0000FF00);
        put32(0x000000FF);
        if (headerSize >= 108) put32(alphaMask);
    }
    b.resize(offset, 0);
    b.insert(b.end(), {30, 20, 10, 0x80, 5, 128, 250, 0x80});
    return b;
}

TEST(PictureDecodeTest, ABmpHasTransparencyOnlyWithAnAlphaMask) {
    const std::vector<uint8_t> opaque = {10, 20, 30, 250, 128, 5};
    const std::vector<uint8_t> transparent = {10, 20, 30, 0x80, 250, 128, 5, 0x80};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const std::vector<uint8_t>& pixels;
    };
    const Case cases[] = {
        {"no compression, the plain header", bmp32(40, 0, 0), opaque},
        {"no compression, a version 5 header with an alpha mask", bmp32(124, 0, 0xFF000000), opaque},
        {"bit fields after the plain header", bmp32(40, 3, 0), opaque},
        {"version 5 bit fields without an alpha mask", bmp32(124, 3, 0), opaque},
        {"version 4 bit fields with an alpha mask", bmp32(108, 3, 0xFF000000), transparent},
        {"version 5 bit fields with an alpha mask", bmp32(124, 3, 0xFF000000), transparent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures::Picture picture;
        std::string error;
        ASSERT_TRUE(decodePicture(c.bytes, &picture, &error)) << error;
        EXPECT_EQ(picture.planes, c.pixels.size() == 6 ? 3 : 4);
        EXPECT_EQ(picture.pixels, c.pixels);
    }
}

TEST(PictureDecodeTest, RefusesWhatIsNoPictureOrTooLarge) {
    std::vector<uint8_t> bmp = {'B', 'M', 62, 0, 0, 0, 0, 0,  0, 0, 54, 0, 0,  0,  40, 0,   0,   0, 2, 0, 0,
                                0,   1,   0,  0, 0, 1, 0, 24, 0, 0, 0,  0, 0,  8,  0,  0,   0,   0, 0, 0, 0,
                                0,   0,   0,  0, 0, 0, 0, 0,  0, 0, 0,  0, 30, 20, 10, 250, 128, 5, 0, 0};
    std::vector<uint8_t> noWidth = bmp, noHeight = bmp;
    noWidth[18] = 0;   // width 0
    noHeight[22] = 0;  // height 0
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* expected;  // part of the error
    };
    const Case cases[] = {
        {"no width", noWidth, "0x1 pixels"},
        {"no height", noHeight, "2x0 pixels"},
        {"plain junk", std::vector<uint8_t>(40, 0x5A), "not a picture"},
        {"nothing", {}, "the file is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pictures::Picture picture;
        std::string error;
        EXPECT_FALSE(decodePicture(c.bytes, &picture, &error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

}  // namespace
