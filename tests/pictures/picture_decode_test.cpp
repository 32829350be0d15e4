// Decoding a picture from the bytes of its file: a plain picture comes out as stored; every kind
// of JPEG its library reads is read, the others are named; a header's claim is not memory; and
// a picture gets one answer whichever way it is read (whole, row by row, through the source).
// JPEG fixtures are written with libjpeg-turbo directly and PNG fixtures with zlib or by hand,
// never with the writers under test.
#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>

#include <jpeglib.h>

#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include "picture_codec.h"
#include "picture_source.h"
#include "png_chunks.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool decodePicture(const std::vector<uint8_t>& bytes, pictures::Picture* picture, std::string* error) {
    pictures::PictureInfo info;
    return pictures::decodePicture(bytes.data(), bytes.size(), picture, &info, error);
}

// What one way of reading a file gave.
struct Answer {
    bool ok = false;
    pictures::Picture picture;
    std::string error;
};

Answer readWhole(const Bytes& file) {
    Answer a;
    a.ok = decodePicture(file, &a.picture, &a.error);
    return a;
}

// Row by row where the format is read so; the whole read's answer where it is read whole only.
Answer readRows(const Bytes& file) {
    Answer a;
    pictures::PictureInfo info;
    std::unique_ptr<pictures::RowReader> reader =
        pictures::openRowReader(file.data(), file.size(), &info, &a.error);
    if (!reader) return a.error.empty() ? readWhole(file) : a;
    pictures::Picture& p = a.picture;
    p.width = reader->width, p.height = reader->height, p.planes = reader->planes;
    const size_t length = size_t(p.width) * p.planes;
    p.pixels.reserve(length * p.height);  // taken as rows come, as the host does
    for (int32_t y = 0; y < p.height; ++y) {
        p.pixels.resize(p.pixels.size() + length);
        if (!reader->next(p.pixels.data() + length * y, &a.error)) return Answer{false, {}, a.error};
    }
    a.ok = true;
    return a;
}

// Every row through the picture source, as the host reads it, into room taken as rows come.
Answer readThroughSource(const Bytes& file) {
    Answer a;
    std::unique_ptr<pictures::PictureSource> source =
        pictures::openPictureSource(file.data(), file.size(), &a.error);
    if (!source) return a;
    pictures::Picture& p = a.picture;
    p.width = source->width(), p.height = source->height(), p.planes = source->planes();
    p.pixels.reserve(source->rowBytes() * size_t(p.height));
    for (int32_t y = 0; y < p.height; ++y) {
        p.pixels.resize(p.pixels.size() + source->rowBytes());
        if (!source->next(p.pixels.data() + source->rowBytes() * size_t(y)))
            return Answer{false, {}, source->failure()};
    }
    a.ok = true;
    return a;
}

// The source's own gathering of every row into one picture.
Answer readSourceWhole(const Bytes& file) {
    Answer a;
    std::unique_ptr<pictures::PictureSource> source =
        pictures::openPictureSource(file.data(), file.size(), &a.error);
    if (source) a.ok = pictures::readWhole(source.get(), &a.picture, &a.error);
    return a;
}

// The four reads agree, and their answer is returned.
Answer oneAnswer(const Bytes& file) {
    const Answer whole = readWhole(file);
    for (const Answer& other : {readRows(file), readThroughSource(file), readSourceWhole(file)}) {
        EXPECT_EQ(other.ok, whole.ok) << whole.error << " / " << other.error;
        EXPECT_EQ(other.error, whole.error);
        EXPECT_EQ(other.picture.width, whole.picture.width);
        EXPECT_EQ(other.picture.height, whole.picture.height);
        EXPECT_EQ(other.picture.planes, whole.picture.planes);
        EXPECT_TRUE(other.picture.pixels == whole.picture.pixels);
    }
    return whole;
}

void putWord(std::vector<uint8_t>& bytes, size_t value) {
    bytes.push_back(uint8_t(value >> 8));
    bytes.push_back(uint8_t(value));
}

using png_chunks::big32;

// ---- JPEG fixtures ---------------------------------------------------------------------------

// How libjpeg-turbo is asked to write a fixture.
struct JpegMaking {
    bool arithmetic = false, progressive = false, optimized = false;
    int restartRows = 0;  // a restart marker every that many MCU rows, 0 none
};

// A smooth picture, so that JPEG at quality 100 gives it back within a few levels.
pictures::Picture smoothPicture(int32_t width, int32_t height, int32_t planes) {
    pictures::Picture p{width, height, planes, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t c = 0; c < planes; ++c) p.pixels.push_back(uint8_t(40 + 5 * x + 3 * y + 30 * c));
    return p;
}

Bytes writeJpeg(const pictures::Picture& p, const JpegMaking& how) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = p.planes;
    c.in_color_space = p.planes == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int i = 0; i < c.num_components; ++i)
        c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.arith_code = how.arithmetic;
    c.optimize_coding = how.optimized;
    c.restart_in_rows = how.restartRows;
    if (how.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    for (int32_t y = 0; y < p.height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(p.pixels.data() + size_t(y) * p.width * p.planes);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// The offset of the first segment with `marker` (its FF byte), or 0.
size_t findSegment(const Bytes& jpeg, int marker) {
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (jpeg[at + 1] == marker) return at;
        if (jpeg[at + 1] == 0xDA) return 0;
        at += 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
    }
    return 0;
}

// The file without its Huffman table segments, as a Motion-JPEG frame is stored.
Bytes withoutHuffmanTables(Bytes jpeg) {
    for (size_t at; (at = findSegment(jpeg, 0xC4)) != 0;)
        jpeg.erase(jpeg.begin() + long(at),
                   jpeg.begin() + long(at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3])));
    return jpeg;
}

// The frame header's marker replaced, and its sample precision.
Bytes withFrame(Bytes jpeg, int marker, int precision) {
    const size_t at = findSegment(jpeg, 0xC0) ? findSegment(jpeg, 0xC0) : findSegment(jpeg, 0xC9);
    EXPECT_NE(at, 0u);
    jpeg[at + 1] = uint8_t(marker);
    jpeg[at + 4] = uint8_t(precision);
    return jpeg;
}

int largestDifference(const pictures::Picture& a, const pictures::Picture& b) {
    int most = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return most;
}

TEST(JpegKinds, EveryEntropyCodingItsLibraryDecodesIsRead) {
    for (int32_t planes : {1, 3}) {
        SCOPED_TRACE(planes == 1 ? "grey" : "colour");
        const pictures::Picture source = smoothPicture(35, 21, planes);
        // The same coefficients however they are coded: every file decodes to the same pixels.
        const Bytes plain = writeJpeg(source, {});
        const Answer reference = oneAnswer(plain);
        ASSERT_TRUE(reference.ok) << reference.error;
        EXPECT_EQ(reference.picture.planes, planes);
        EXPECT_LE(largestDifference(reference.picture, source), 3);
        struct Case {
            const char* what;
            Bytes file;
        };
        const Case cases[] = {
            {"arithmetic-coded (SOF9)", writeJpeg(source, {true, false, false, 0})},
            {"arithmetic-coded with restarts", writeJpeg(source, {true, false, false, 1})},
            {"arithmetic-coded progressive (SOF10)", writeJpeg(source, {true, true, false, 0})},
            {"Huffman progressive", writeJpeg(source, {false, true, false, 0})},
            {"optimized Huffman tables", writeJpeg(source, {false, false, true, 0})},
            // The tables libjpeg-turbo writes by default are the standard ones a Motion-JPEG
            // frame relies on without storing them.
            {"the standard Huffman tables left out", withoutHuffmanTables(plain)},
            {"the standard tables left out, with restarts",
             withoutHuffmanTables(writeJpeg(source, {false, false, false, 1}))},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const Answer read = oneAnswer(c.file);
            ASSERT_TRUE(read.ok) << read.error;
            EXPECT_EQ(read.picture.planes, planes);
            EXPECT_TRUE(read.picture.pixels == reference.picture.pixels);
        }
        // The tables really were there, and were taken out.
        EXPECT_NE(findSegment(plain, 0xC4), 0u);
        EXPECT_EQ(findSegment(withoutHuffmanTables(plain), 0xC4), 0u);
    }
}

TEST(JpegKinds, AKindItsLibraryDoesNotReadIsNamed) {
    const Bytes plain = writeJpeg(smoothPicture(16, 8, 1), {});
    const Bytes arithmetic = writeJpeg(smoothPicture(16, 8, 1), {true, false, false, 0});
    const std::string reads = " (it reads baseline, progressive and arithmetic-coded JPEG of 8-bit samples)";
    const std::string kind = "not a picture this host reads: ";
    struct Case {
        const char* what;
        Bytes file;
        std::string error;  // empty: read
    };
    const Case cases[] = {
        {"12-bit samples", withFrame(plain, 0xC1, 12), kind + "a JPEG of 12-bit samples" + reads},
        {"12-bit baseline marker", withFrame(plain, 0xC0, 12), kind + "a JPEG of 12-bit samples" + reads},
        {"12-bit arithmetic-coded", withFrame(arithmetic, 0xC9, 12),
         kind + "a JPEG of 12-bit samples" + reads},
        {"16-bit samples", withFrame(plain, 0xC1, 16), kind + "a JPEG of 16-bit samples" + reads},
        {"lossless (SOF3)", withFrame(plain, 0xC3, 8), kind + "a lossless JPEG" + reads},
        {"lossless arithmetic-coded (SOF11)", withFrame(arithmetic, 0xCB, 8),
         kind + "a lossless JPEG" + reads},
        {"hierarchical (SOF5)", withFrame(plain, 0xC5, 8), kind + "a hierarchical JPEG" + reads},
        {"extended 8-bit (SOF1) is read", withFrame(plain, 0xC1, 8), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer read = oneAnswer(c.file);
        EXPECT_EQ(read.ok, c.error.empty());
        EXPECT_EQ(read.error, c.error);
    }
}

// ---- PNG fixtures ----------------------------------------------------------------------------

using png_chunks::pngChunk;

// A PNG of the given header whose picture data is `data`, split into IDAT chunks at `cuts`.
Bytes png(uint32_t width, uint32_t height, int depth, int colourType, bool interlaced, const Bytes& data,
          const std::vector<size_t>& cuts = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    big32(&header, width);
    big32(&header, height);
    header.insert(header.end(), {uint8_t(depth), uint8_t(colourType), 0, 0, uint8_t(interlaced)});
    pngChunk(&out, "IHDR", header);
    size_t from = 0;
    for (size_t cut : cuts) {
        pngChunk(&out, "IDAT", Bytes(data.begin() + long(from), data.begin() + long(cut)));
        from = cut;
    }
    pngChunk(&out, "IDAT", Bytes(data.begin() + long(from), data.end()));
    pngChunk(&out, "IEND", {});
    return out;
}

// A zlib stream of `raw` at `level`; unfinished (flushed, without its end and checksum) when
// `finish` is false.
Bytes zlibStream(const Bytes& raw, int level, bool finish = true) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, level), Z_OK);
    Bytes out(deflateBound(&z, uLong(raw.size())) + 64);
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, finish ? Z_FINISH : Z_SYNC_FLUSH), finish ? Z_STREAM_END : Z_OK);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflate's bits, least significant first; Huffman codes go most significant bit first.
class DeflateBits {
public:
    void put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            acc_ |= ((value >> i) & 1u) << used_;
            if (++used_ == 8) flush();
        }
    }
    void code(uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    }
    Bytes done() {
        if (used_) flush();
        return out_;
    }

private:
    void flush() {
        out_.push_back(uint8_t(acc_));
        acc_ = 0;
        used_ = 0;
    }
    Bytes out_;
    uint32_t acc_ = 0;
    int used_ = 0;
};

// The canonical codes of a set of code lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> canonicalCodes(const std::vector<int>& lengths) {
    std::vector<uint32_t> count(16, 0), next(16, 0), codes(lengths.size(), 0);
    for (int l : lengths) ++count[size_t(l)];
    count[0] = 0;
    for (size_t bits = 1, code = 0; bits < 16; ++bits)
        next[bits] = uint32_t(code = (code + count[bits - 1]) << 1);
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[size_t(lengths[i])]++;
    return codes;
}

// A zlib stream of `raw` as one dynamic block that declares `literals` literal/length codes and
// `distances` distance codes, each set complete: literals of 8 and 9 bits, distances of 4 and 5.
Bytes dynamicBlockStream(const Bytes& raw, int literals, int distances) {
    std::vector<int> lit(size_t(literals), 9), dist(size_t(distances), 5);
    // 512 - literals codes of 8 bits leave the rest of 9 bits filling the code exactly.
    for (int i = 0; i < 512 - literals && i < literals; ++i) lit[size_t(i)] = 8;
    for (int i = 0; i < 32 - distances; ++i) dist[size_t(i)] = 4;
    DeflateBits b;
    b.put(1, 1);  // the last block
    b.put(2, 2);  // dynamic codes
    b.put(uint32_t(literals - 257), 5);
    b.put(uint32_t(distances - 1), 5);
    // The code-length code: lengths 4, 5, 8 and 9, two bits each.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<int> lengthCode(19, 0);
    for (int used : {4, 5, 8, 9}) lengthCode[size_t(used)] = 2;
    b.put(12 - 4, 4);  // up to symbol 4, the twelfth in order
    for (int i = 0; i < 12; ++i) b.put(uint32_t(lengthCode[size_t(order[i])]), 3);
    const std::vector<uint32_t> lengthCodes = canonicalCodes(lengthCode);
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    for (int l : all) b.code(lengthCodes[size_t(l)], 2);
    const std::vector<uint32_t> litCodes = canonicalCodes(lit);
    for (uint8_t v : raw) b.code(litCodes[v], lit[v]);
    b.code(litCodes[256], lit[256]);
    Bytes out = {0x78, 0x01};
    const Bytes body = b.done();
    out.insert(out.end(), body.begin(), body.end());
    big32(&out, uint32_t(adler32(1, raw.data(), uInt(raw.size()))));
    return out;
}

// Rows of a grey picture, each with filter type 0; the pixels, row after row, are `pixels`.
Bytes greyRows(uint32_t width, uint32_t height, Bytes* pixels) {
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = uint8_t((x * 37 + y * 11) % 200);
            raw.push_back(v);
            pixels->push_back(v);
        }
    }
    return raw;
}

// The most memory this process has held since resetPeakMemory (on Windows, since it started:
// a case that held much then hides the cases after it, but never passes itself).
uint64_t peakMemory() {
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
    return counters.PeakWorkingSetSize;
#else
    FILE* status = fopen("/proc/self/status", "r");
    EXPECT_TRUE(status);
    char line[256];
    unsigned long long kib = 0;
    while (status && fgets(line, sizeof line, status))
        if (sscanf(line, "VmHWM: %llu kB", &kib) == 1) break;
    if (status) fclose(status);
    return uint64_t(kib) << 10;
#endif
}

void resetPeakMemory() {
#if !defined(_WIN32)
    FILE* refs = fopen("/proc/self/clear_refs", "w");
    if (refs) {
        fputs("5", refs);
        fclose(refs);
    }
#endif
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

// A frame header of one 8x8 component.
std::vector<uint8_t> frame() { return {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 8, 0, 8, 1, 1, 0x11, 0}; }

// A scan of component 1 with tables 0, then two bytes of data.
std::vector<uint8_t> scan() { return {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0, 0x12, 0x34}; }

// A whole picture around the segments: a frame before them, a scan after.
std::vector<uint8_t> framed(std::vector<std::vector<uint8_t>> segments) {
    segments.insert(segments.begin(), frame());
    segments.push_back(scan());
    return jpeg(segments);
}

// libjpeg-turbo counts a table's codes before it builds it: no guard of ours stands before it.
TEST(PictureDecodeTest, AJpegHuffmanTableOfMoreThan256CodesIsRefused) {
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
        {"before the frame header", jpeg({huffmanSegment(257), frame(), scan()}), true},
        {"marker bytes inside an application segment", framed({kAppWithMarkerBytes, huffmanSegment(5)}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // None of these is a whole picture: each fails, the question is where.
        const Answer read = oneAnswer(c.bytes);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.error.find("Bogus Huffman table definition") != std::string::npos, c.refused)
            << read.error;
    }
}

// A file that claims a large picture is refused, by every read, while holding little memory:
// the claim alone sets nothing aside, the data that comes does. 12000x12000 passes the 32-bit
// host's limit, so both hosts decode these as far as their data goes.
TEST(HeaderClaims, AClaimTakesMemoryOnlyAsItsDataComes) {
    const bool wide = sizeof(void*) == 8;
    // Bytes that inflate to rows of every filter type.
    Bytes random(200000);
    uint32_t state = 12345;
    for (uint8_t& b : random) b = uint8_t(((state = state * 1103515245u + 12345u) >> 24) % 5);
    const Bytes small = zlibStream(Bytes(16, 0), 9);
    // Stored blocks, flushed but not ended: 200,000 bytes that inflate, then nothing.
    const Bytes unfinished = zlibStream(random, 0, false);
    // Grey, so that AddressSanitizer's shadow of the room set aside (an eighth of it) stays small.
    Bytes jpegCut = writeJpeg(smoothPicture(16, 16, 1), {});
    const size_t frame = findSegment(jpegCut, 0xC0);
    Bytes progressiveCut = writeJpeg(smoothPicture(16, 16, 1), {false, true, false, 0});
    const size_t progressiveFrame = findSegment(progressiveCut, 0xC2);
    for (auto* f : {&jpegCut, &progressiveCut}) {
        const size_t at = f == &jpegCut ? frame : progressiveFrame;
        (*f)[at + 5] = 12000 >> 8, (*f)[at + 6] = 12000 & 255, (*f)[at + 7] = 12000 >> 8,
                  (*f)[at + 8] = 12000 & 255;
    }
    Bytes bmp = {'B', 'M', 0, 0,    0,    0, 0, 0,    0,    0, 54, 0, 0, 0,  40,
                 0,   0,   0, 0xE0, 0x2E, 0, 0, 0xE0, 0x2E, 0, 0,  1, 0, 24, 0};
    bmp.resize(100, 0);
    Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x2E, 0xE0, 0x2E, 24, 0x20, 0xFF, 1, 2, 3};
    struct Case {
        const char* what;
        Bytes file;
        std::string error;  // part of the refusal
    };
    const Case cases[] = {
        {"68 bytes of PNG claiming 32767x32767", png(32767, 32767, 8, 2, false, small),
         wide ? "bytes of picture data cannot hold 32767x32767 pixels" : "holds at most 512 MiB"},
        {"PNG claiming 12000x12000", png(12000, 12000, 8, 2, false, small),
         "bytes of picture data cannot hold 12000x12000 pixels, which inflate from at least 418,616 bytes"},
        {"interlaced PNG claiming 12000x12000", png(12000, 12000, 8, 2, true, small),
         "cannot hold 12000x12000"},
        {"PNG whose data could hold its claim but ends", png(12000, 12000, 8, 0, false, unfinished),
         "truncated PNG: its picture data ends before the picture does"},
        {"interlaced PNG whose data could hold its claim but ends", png(12000, 12000, 8, 0, true, unfinished),
         "truncated PNG: its picture data ends before the picture does"},
        {"JPEG claiming 12000x12000", jpegCut, "damaged JPEG (Corrupt JPEG data"},
        {"progressive JPEG claiming 12000x12000", progressiveCut, "JPEG"},
        {"BMP claiming 12000x12000", bmp, "truncated BMP: the file ends at byte 100 but its pixels need"},
        {"run-length TGA claiming 12000x12000", tga, "truncated TGA: the file ends at byte 22 after 128 of"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetPeakMemory();
        const uint64_t before = peakMemory();
        const Answer read = oneAnswer(c.file);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
        EXPECT_LT(peakMemory() - before, uint64_t(64) << 20) << "MiB: " << ((peakMemory() - before) >> 20);
    }
}

// The whole read and the row read inflate alike, so a picture's data gets one answer: a
// deflate block that declares more codes than the format has is refused by both (it was read
// whole and refused row by row), and what one read takes the other takes.
TEST(OneAnswer, APngsDataIsJudgedAlikeByEveryRead) {
    Bytes pixels;
    const Bytes raw = greyRows(5, 3, &pixels);
    Bytes wrongCheck = zlibStream(raw, 6);
    wrongCheck.back() ^= 1;
    Bytes longer = raw;
    longer.insert(longer.end(), {0, 1, 2, 3, 4, 5});
    Bytes dictionary = zlibStream(raw, 6);
    dictionary[1] = 0x20;  // a preset dictionary asked for, the check bits made right
    dictionary[1] = uint8_t(dictionary[1] + (31 - (dictionary[0] << 8 | dictionary[1]) % 31) % 31);
    const Bytes whole = zlibStream(raw, 6);
    auto everyByteOf = [](const Bytes& data) {
        std::vector<size_t> cuts;
        for (size_t i = 1; i < data.size(); ++i) cuts.push_back(i);
        return cuts;
    };
    const std::vector<size_t> everyByte = everyByteOf(whole);
    const Bytes badCodeAfterGarbage = {0x78, 0x9c, 0x63, 0x64, 0x30, 0xd2, 0xca, 0xca, 0x9a,
                                       0xb7, 0x63, 0x89, 0x65, 0xc1, 0x94, 0xf1, 0x90, 0xa9,
                                       0xa9, 0xa9, 0x29, 0x00, 0x24, 0xa5, 0x04, 0x64};
    struct Case {
        const char* what;
        Bytes file;
        std::string error;  // empty: read, with `pixels`
        Bytes pixels;
    };
    const Case cases[] = {
        {"a block of 288 length and 32 distance codes",
         png(5, 3, 8, 0, false, dynamicBlockStream(raw, 288, 32)),
         "damaged PNG: its picture data is not valid deflate data (too many length or distance symbols)",
         {}},
        {"a block of 287 length and 30 distance codes",
         png(5, 3, 8, 0, false, dynamicBlockStream(raw, 287, 30)),
         "damaged PNG: its picture data is not valid deflate data (too many length or distance symbols)",
         {}},
        {"a block of 286 and 31",
         png(5, 3, 8, 0, false, dynamicBlockStream(raw, 286, 31)),
         "damaged PNG: its picture data is not valid deflate data (too many length or distance symbols)",
         {}},
        {"a block of 286 and 30, the most there are",
         png(5, 3, 8, 0, false, dynamicBlockStream(raw, 286, 30)), "", pixels},
        {"stored", png(5, 3, 8, 0, false, zlibStream(raw, 0)), "", pixels},
        {"interlaced, stored", png(1, 1, 8, 0, true, zlibStream(Bytes{0, 7}, 0)), "", {7}},
        {"one byte a chunk", png(5, 3, 8, 0, false, whole, everyByte), "", pixels},
        {"an empty chunk first", png(5, 3, 8, 0, false, whole, {0}), "", pixels},
        {"its checksum wrong",
         png(5, 3, 8, 0, false, wrongCheck),
         "damaged PNG: its picture data fails its checksum (Adler-32)",
         {}},
        {"more data than rows",
         png(5, 3, 8, 0, false, zlibStream(longer, 6)),
         "damaged PNG: its picture data holds more than its rows",
         {}},
        {"cut short",
         png(5, 3, 8, 0, false, Bytes(whole.begin(), whole.end() - 6)),
         "truncated PNG: its picture data ends before the picture does",
         {}},
        // Found by fuzzing: the code after the first row is bad, but when the data comes a byte at
        // a time a second row is inflated before it, naming filter type 158. The bad code is the
        // answer however the data is cut.
        {"a bad code just after a row of garbage",
         png(5, 58, 8, 0, false, badCodeAfterGarbage),
         "damaged PNG: its picture data is not valid deflate data (invalid literal/length code)",
         {}},
        {"a bad code just after a row of garbage, a byte a chunk",
         png(5, 58, 8, 0, false, badCodeAfterGarbage, everyByteOf(badCodeAfterGarbage)),
         "damaged PNG: its picture data is not valid deflate data (invalid literal/length code)",
         {}},
        {"a preset dictionary",
         png(5, 3, 8, 0, false, dictionary),
         "damaged PNG: its picture data asks for a preset dictionary, which PNG does not have",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer read = oneAnswer(c.file);
        EXPECT_EQ(read.error, c.error);
        if (c.error.empty()) {
            EXPECT_TRUE(read.picture.pixels == c.pixels);
        }
    }
}

// stb fills as many palette entries as fit between the header and the pixels, and looks up
// whatever index a pixel holds; an index past them is refused, not given stale memory.
TEST(PictureDecodeTest, ABmpPixelNamesAColourOfItsPalette) {
    // A 4x1 BMP of `bpp` bits a pixel with `entries` palette entries (entry i is grey i * 40),
    // counted in its header too, and one row `row` after them; its header says the pixels begin
    // at `offset` (0: where they do).
    auto bmp = [](int bpp, int entries, const Bytes& row, uint32_t offset) {
        Bytes b = {'B', 'M'};
        auto put32 = [&b](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        const uint32_t start = 54 + 4 * uint32_t(entries);
        put32(start + 4);
        put32(0);
        put32(offset ? offset : start);
        put32(40);
        put32(4);
        put32(1);
        put32(1 | uint32_t(bpp) << 16);
        for (uint32_t field : {0u, 4u, 0u, 0u, uint32_t(entries), 0u}) put32(field);
        for (int i = 0; i < entries; ++i)
            b.insert(b.end(), {uint8_t(i * 40), uint8_t(i * 40), uint8_t(i * 40), 0});
        b.insert(b.end(), row.begin(), row.end());
        b.resize(start + 4, 0);
        return b;
    };
    struct Case {
        const char* what;
        Bytes file;
        std::string error;  // empty: read as `grey`
        Bytes grey;
    };
    const Case cases[] = {
        {"8 bits, every index in the palette", bmp(8, 4, {3, 0, 2, 1}, 0), "", {120, 0, 80, 40}},
        {"8 bits, an index past it",
         bmp(8, 4, {3, 0, 200, 1}, 0),
         "damaged BMP: a pixel names colour 200 of a palette of 4",
         {}},
        {"4 bits, an index past it",
         bmp(4, 3, {0x12, 0x03}, 0),
         "damaged BMP: a pixel names colour 3 of a palette of 3",
         {}},
        {"4 bits, in it", bmp(4, 4, {0x12, 0x03}, 0), "", {40, 80, 0, 120}},
        {"1 bit, one entry, a pixel of 1",
         bmp(1, 1, {0x10}, 0),
         "damaged BMP: a pixel names colour 1 of a palette of 1",
         {}},
        {"1 bit, two entries", bmp(1, 2, {0x50}, 0), "", {0, 40, 0, 40}},
        {"pixels inside the header",
         bmp(8, 4, {0, 0, 0, 0}, 20),
         "damaged BMP: its pixels begin at byte 20, which leaves room for 0 palette entries",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer read = oneAnswer(c.file);
        EXPECT_EQ(read.error, c.error);
        if (c.error.empty()) {
            EXPECT_TRUE(read.picture.pixels == c.grey);
        }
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
