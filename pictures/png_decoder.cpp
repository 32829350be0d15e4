// PNG reader: every chunk's CRC and the picture data's Adler-32 are checked, a file that ends
// before its IEND chunk is refused, 16-bit channels are rounded to 8 bits. The picture data is
// inflated by zlib as rows are asked for, whether the picture is read row by row or whole, so
// that both reads give one answer for the same data, and memory grows only as the data arrives.
#include <string.h>

#include <algorithm>
#include <numeric>

#include <zlib.h>

#include "codecs.h"
#include "piece_input.h"

namespace pictures {

namespace {

// Holds only combinations of depth and colour type that readHeader accepted, which the later bit
// arithmetic relies on. A palette picture has one sample, its index, though it comes out with
// three or four planes.
struct Header {
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    int samples = 0;  // channels stored per pixel
};

// For a palette picture only `present` is used, because the alphas go into the palette itself. The
// key is compared with samples as stored, before any scaling to 8 bits.
struct Transparency {
    bool present = false;
    uint16_t key[3] = {0, 0, 0};  // grey or RGB colour that is transparent (types 0 and 2)
};

struct Chunks {
    Header header;
    std::vector<uint8_t> palette;  // RGBA entries
    Transparency transparency;
    std::vector<std::pair<const uint8_t*, size_t>> data;  // the IDAT chunks, in order
    std::vector<std::pair<uint64_t, uint32_t>> spans;     // or their contents' places in the file
};

// For messages as well as comparisons: unprintable bytes become '?', which no known chunk name
// contains. Where char is signed, bytes from 0x80 up are negative and are caught by the first
// test.
std::string chunkName(const uint8_t* type) {
    std::string name(reinterpret_cast<const char*>(type), 4);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
    return name;
}

bool readHeader(const uint8_t* d, uint32_t length, Header* h, std::string* error) {
    // Must come first, as the fields are read up to d[12].
    if (length != 13) return fail(error, "damaged PNG: its header chunk has the wrong length");
    h->width = readBig32(d);
    h->height = readBig32(d + 4);
    h->depth = d[8];
    h->colourType = d[9];
    h->interlace = d[12];
    const int t = h->colourType, b = h->depth;
    bool valid;
    switch (t) {
    case 0:
        valid = b == 1 || b == 2 || b == 4 || b == 8 || b == 16;
        h->samples = 1;
        break;
    case 2:
        valid = b == 8 || b == 16;
        h->samples = 3;
        break;
    case 3:
        valid = b == 1 || b == 2 || b == 4 || b == 8;
        h->samples = 1;
        break;
    case 4:
        valid = b == 8 || b == 16;
        h->samples = 2;
        break;
    case 6:
        valid = b == 8 || b == 16;
        h->samples = 4;
        break;
    default:
        valid = false;
    }
    if (!valid)
        return fail(error, "damaged PNG: colour type " + std::to_string(t) + " with " + std::to_string(b) +
                               "-bit samples does not exist");
    if (d[10] != 0 || d[11] != 0 || h->interlace > 1)
        return fail(error, "damaged PNG: unknown compression, filter or interlace method");
    // Keeps both sides within int32_t, the type they are later stored in.
    if (h->width > 0x7FFFFFFF || h->height > 0x7FFFFFFF)
        return fail(error, "damaged PNG: its width or height is beyond the format's limit");
    return true;
}

// The colour profile: a name, a method byte and the zlib-compressed profile.
bool readProfile(const uint8_t* d, uint32_t length, std::vector<uint8_t>* out, std::string* error) {
    const uint8_t* end = d + length;
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(d, 0, length));
    // The order of the tests matters: zero[1], the compression method, is read only once at least
    // two bytes are known to be left. The name may have at most 79 bytes.
    if (!zero || zero - d > 79 || end - zero < 2 || zero[1] != 0)
        return fail(error, "damaged PNG: its colour profile chunk is malformed");
    const uint8_t* packed = zero + 2;
    z_stream z;
    // Null allocator fields make zlib use its own allocator.
    memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) return fail(error, "out of memory reading the colour profile");
    z.next_in = const_cast<uint8_t*>(packed);
    z.avail_in = uInt(end - packed);
    // Profiles are small; a bomb that inflates past 64 MiB is refused.
    const size_t kLimit = size_t(64) << 20;
    int status = Z_OK;
    while (status == Z_OK) {
        // Grows by 64 KiB a turn and is then trimmed to what inflate produced: a 3,000-byte
        // profile leaves avail_out at 62,536, and the size drops to 3,000.
        const size_t have = out->size();
        if (have >= kLimit) break;
        out->resize(have + 65536);
        z.next_out = out->data() + have;
        z.avail_out = 65536;
        status = inflate(&z, Z_NO_FLUSH);
        out->resize(have + 65536 - z.avail_out);
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Anything but a proper stream end is a failure. Reaching the size limit leaves the loop with
    // Z_OK and so lands here too.
    if (status != Z_STREAM_END) {
        out->clear();
        return fail(error, "damaged PNG: its colour profile does not inflate (" +
                               std::string(status == Z_DATA_ERROR ? "bad data or checksum" : "cut short") +
                               ")");
    }
    return true;
}

// What one chunk other than IDAT and IEND says, its CRC checked. `d` may be null for a chunk
// whose contents are not read (keptContents says which are).
bool readChunk(const std::string& name, const uint8_t* type, const uint8_t* d, uint32_t length, Chunks* c,
               PictureInfo* info, std::string* error) {
    if (name == "IHDR") {
        if (!readHeader(d, length, &c->header, error)) return false;
        info->bitsPerChannel = c->header.depth;
    } else if (name == "PLTE") {
        if (length % 3 != 0 || length == 0 || length / 3 > 256)
            return fail(error, "damaged PNG: its palette has " + grouped(length) + " bytes");
        c->palette.assign(256 * 4, 0);
        for (uint32_t i = 0; i < 256; ++i) c->palette[i * 4 + 3] = 255;
        for (uint32_t i = 0; i < length / 3; ++i) memcpy(&c->palette[i * 4], d + i * 3, 3);
    } else if (name == "tRNS") {
        const int t = c->header.colourType;
        Transparency& tr = c->transparency;
        if (t == 3) {
            if (c->palette.empty() || length > 256)
                return fail(error, "damaged PNG: transparency before or beyond its palette");
            for (uint32_t i = 0; i < length; ++i) c->palette[i * 4 + 3] = d[i];
            tr.present = true;
        } else if (t == 0 && length == 2) {
            tr.key[0] = readBig16(d);
            tr.present = true;
        } else if (t == 2 && length == 6) {
            for (int i = 0; i < 3; ++i) tr.key[i] = readBig16(d + 2 * i);
            tr.present = true;
        } else {
            return fail(error, "damaged PNG: its transparency chunk does not fit its colour type");
        }
    } else if (name == "iCCP") {
        if (!readProfile(d, length, &info->iccProfile, error)) return false;
    } else if (name == "pHYs") {
        if (length == 9 && d[8] == 1) {
            info->pixelsPerMetreX = readBig32(d);
            info->pixelsPerMetreY = readBig32(d + 4);
        }
    } else if (name == "eXIf") {
        info->orientation = readExif(d, length).orientation;
    } else if (!(type[0] & 0x20)) {
        return fail(error, "PNG with chunk " + name +
                               ", which this host does not know and "
                               "cannot skip");
    }
    return true;
}

// Whether readChunk reads the chunk's contents.
bool keptContents(const std::string& name) {
    return name == "IHDR" || name == "PLTE" || name == "tRNS" || name == "iCCP" || name == "pHYs" ||
           name == "eXIf";
}

// After IEND: what every picture needs.
bool checkChunks(const Chunks& c, bool hasData, std::string* error) {
    if (c.header.colourType == 3 && c.palette.empty())
        return fail(error, "damaged PNG: a palette picture without a palette");
    if (!hasData) return fail(error, "damaged PNG: it holds no picture data (IDAT)");
    return true;
}

std::string endsBeforeIend(uint64_t size) {
    return "truncated PNG: the file ends at byte " + grouped(size) + " before its end chunk (IEND)";
}
std::string claimsTooMuch(const std::string& name, uint64_t at, uint32_t length) {
    return "damaged PNG: chunk " + name + " at byte " + grouped(at) + " claims " + grouped(length) + " bytes";
}
std::string runsPastEnd(const std::string& name, uint64_t at) {
    return "truncated PNG: chunk " + name + " at byte " + grouped(at) + " runs past the end of the file";
}
std::string crcFails(const std::string& name, uint64_t at) {
    return "damaged PNG: the CRC of chunk " + name + " at byte " + grouped(at) +
           " does not match its contents";
}
const char* const kNoHeaderFirst = "damaged PNG: it does not begin with its header chunk (IHDR)";

bool readChunks(const uint8_t* bytes, size_t size, Chunks* c, PictureInfo* info, std::string* error) {
    size_t at = 8;
    bool first = true, sawEnd = false;
    while (!sawEnd) {
        if (size - at < 12) return fail(error, endsBeforeIend(size));
        const uint32_t length = readBig32(bytes + at);
        const uint8_t* type = bytes + at + 4;
        const uint8_t* d = type + 4;
        const std::string name = chunkName(type);
        if (length > 0x7FFFFFFF) return fail(error, claimsTooMuch(name, at, length));
        if (size - at - 12 < length) return fail(error, runsPastEnd(name, at));
        const uint32_t stored = readBig32(d + length);
        if (uint32_t(crc32(0, type, length + 4)) != stored) return fail(error, crcFails(name, at));
        if (first != (name == "IHDR")) return fail(error, kNoHeaderFirst);
        first = false;
        if (name == "IDAT")
            c->data.emplace_back(d, length);
        else if (name == "IEND")
            sawEnd = true;
        else if (!readChunk(name, type, d, length, c, info, error))
            return false;
        at += size_t(length) + 12;
    }
    return checkChunks(*c, !c->data.empty(), error);
}

// The same walk over a file read in pieces: contents are held only for the chunks read, the
// rest pass through the CRC; the IDAT chunks' places are noted for reading them again.
bool scanChunks(PieceInput* in, Chunks* c, PictureInfo* info, std::string* error) {
    bool first = true, sawEnd = false;
    std::vector<uint8_t> held;
    while (!sawEnd) {
        const uint64_t at = in->at();
        uint8_t head[12];  // length, type and the first four bytes after them
        const size_t got = in->read(head, sizeof head);
        if (got < sizeof head) return fail(error, endsBeforeIend(at + got));
        const uint32_t length = readBig32(head);
        const uint8_t* type = head + 4;
        const std::string name = chunkName(type);
        if (length > 0x7FFFFFFF) return fail(error, claimsTooMuch(name, at, length));
        const bool keep = keptContents(name);
        // The contents and the CRC, of which four bytes are in `head`; held as they arrive.
        uLong crc = crc32(0, type, 4);
        held.clear();
        const size_t early = std::min<size_t>(length, 4);
        crc = crc32(crc, head + 8, uInt(early));
        if (keep) held.assign(head + 8, head + 8 + early);
        uint64_t left = length - early;
        while (left > 0) {
            const uint8_t* data = nullptr;
            const size_t n = in->piece(&data, size_t(std::min<uint64_t>(left, size_t(1) << 16)));
            if (n == 0) return fail(error, runsPastEnd(name, at));
            crc = crc32(crc, data, uInt(n));
            if (keep) held.insert(held.end(), data, data + n);
            left -= n;
        }
        uint8_t stored[4];
        memcpy(stored, head + 8 + early, 4 - early);
        if (in->read(stored + 4 - early, early) != early) return fail(error, runsPastEnd(name, at));
        if (uint32_t(crc) != readBig32(stored)) return fail(error, crcFails(name, at));
        if (first != (name == "IHDR")) return fail(error, kNoHeaderFirst);
        first = false;
        if (name == "IDAT")
            c->spans.emplace_back(at + 8, length);
        else if (name == "IEND")
            sawEnd = true;
        else if (!readChunk(name, type, held.empty() ? head + 8 : held.data(), length, c, info, error))
            return false;
    }
    return checkChunks(*c, !c->spans.empty(), error);
}

// Undoes the row filter in place; `prev` is the previous unfiltered row (zeros for the first).
bool unfilter(int type, uint8_t* row, const uint8_t* prev, size_t length, int bpp) {
    // `bpp` is the distance to the same byte of the pixel on the left, 1 when pixels are smaller
    // than a byte. Sums wrap at 256 as the format requires: 200 + 100 gives 44. The rows must be
    // undone in order, since types 2 to 4 need the finished row above.
    switch (type) {
    case 0:
        return true;
    case 1:
        for (size_t i = size_t(bpp); i < length; ++i) row[i] = uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i) row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        // The first pixel has no left neighbour, which counts as 0, leaving half of the byte
        // above.
        for (int i = 0; i < bpp && size_t(i) < length; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (size_t i = size_t(bpp); i < length; ++i)
            row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:
        // With left and upper left both 0 the predictor always picks the byte above, so the choice
        // below is not needed here.
        for (int i = 0; i < bpp && size_t(i) < length; ++i) row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = size_t(bpp); i < length; ++i) {
            const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
            // Picks whichever of left, above and upper left is nearest to a + b - c. With a = 10,
            // b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b is taken. Ties go to
            // a, then b; another order would decode wrongly.
            const int p = a + b - c;
            const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
            row[i] = uint8_t(row[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c));
        }
        return true;
    default:
        return false;
    }
}

// Hands out the IDAT contents in order: one piece into `*data`, `*size`; false after the last.
using DataFeed = std::function<bool(const uint8_t** data, size_t* size)>;

// The IDAT contents of a file held whole.
DataFeed feedFrom(const Chunks& c) {
    size_t next = 0;
    return [&c, next](const uint8_t** data, size_t* size) mutable {
        if (next == c.data.size()) return false;
        *data = c.data[next].first;
        *size = c.data[next].second;
        ++next;
        return true;
    };
}

// Streams the concatenated IDAT contents through zlib, one row at a time.
class DataStream {
public:
    explicit DataStream(DataFeed feed) : feed_(std::move(feed)) { memset(&z_, 0, sizeof z_); }
    ~DataStream() {
        if (open_) inflateEnd(&z_);
    }
    bool open() { return open_ = inflateInit(&z_) == Z_OK; }

    // Fills `out` completely; false at the end of the data or on damage (see `status`).
    bool read(uint8_t* out, size_t length) {
        z_.next_out = out;
        z_.avail_out = uInt(length);
        while (z_.avail_out > 0) {
            more();
            status_ = inflate(&z_, Z_NO_FLUSH);
            if (status_ == Z_STREAM_END) return z_.avail_out == 0;
            if (status_ == Z_BUF_ERROR && z_.avail_in == 0 && exhausted_) return false;
            if (status_ != Z_OK && status_ != Z_BUF_ERROR) return false;
        }
        return true;
    }

    // After the last row: the stream must end here, with its checksum.
    bool finish() {
        uint8_t spare[64];
        while (status_ != Z_STREAM_END) {
            z_.next_out = spare;
            z_.avail_out = sizeof spare;
            more();
            status_ = inflate(&z_, Z_NO_FLUSH);
            if ((status_ == Z_OK || status_ == Z_STREAM_END) && z_.avail_out != sizeof spare) {
                excess_ = true;  // more pixels than the picture has rows for
                return false;
            }
            if (status_ == Z_BUF_ERROR && z_.avail_in == 0 && exhausted_) return false;
            if (status_ != Z_OK && status_ != Z_STREAM_END) return false;
        }
        return true;
    }

    // What to say of the row `where` that names filter `type`, which does not exist. Garbage
    // inflated just before a bad code reaches a row or not depending on how the data is cut into
    // pieces, so the rest of the data is inflated first (the output dropped): damage there (not
    // valid deflate data, or its checksum wrong) is the answer either way.
    std::string filterFault(const std::string& where, int type) {
        uint8_t spare[4096];
        while (status_ == Z_OK || status_ == Z_BUF_ERROR) {
            z_.next_out = spare;
            z_.avail_out = sizeof spare;
            more();
            status_ = inflate(&z_, Z_NO_FLUSH);
            if (status_ == Z_BUF_ERROR && z_.avail_in == 0 && exhausted_) break;
        }
        if (status_ == Z_DATA_ERROR) return why();
        return "damaged PNG: " + where + " names filter type " + std::to_string(type) +
               ", which does not exist";
    }

    std::string why() const {
        if (status_ == Z_DATA_ERROR && z_.msg && strstr(z_.msg, "incorrect data check"))
            return "damaged PNG: its picture data fails its checksum (Adler-32)";
        if (status_ == Z_DATA_ERROR)
            return std::string("damaged PNG: its picture data is not valid deflate data (") +
                   (z_.msg ? z_.msg : "zlib") + ")";
        if (excess_) return "damaged PNG: its picture data holds more than its rows";
        if (status_ == Z_NEED_DICT)
            return "damaged PNG: its picture data asks for a preset dictionary, which PNG does not have";
        if (status_ == Z_MEM_ERROR) return "out of memory while reading the PNG";
        return "truncated PNG: its picture data ends before the picture does";
    }

private:
    // The next piece once the last is used up; an empty piece is passed over.
    void more() {
        while (z_.avail_in == 0 && !exhausted_) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (!feed_(&data, &size)) {
                exhausted_ = true;
                break;
            }
            z_.next_in = const_cast<uint8_t*>(data);
            z_.avail_in = uInt(size);
        }
    }

    DataFeed feed_;
    z_stream z_;
    bool open_ = false;
    bool exhausted_ = false;
    int status_ = Z_OK;
    bool excess_ = false;
};

uint8_t reduce16(const uint8_t* p) {
    // Scales 0..65535 to 0..255 and rounds to the nearest: 0x00FF gives (255 x 255 + 32767) /
    // 65535 = 1, where taking the high byte would give 0. The largest product, about 16.7 million,
    // fits easily.
    const unsigned v = unsigned(p[0]) << 8 | p[1];
    return uint8_t((v * 255u + 32767u) / 65535u);
}

// One unfiltered row of `count` pixels into output pixels at x0, x0 + step, ...
void convertRow(const Chunks& c, const uint8_t* row, uint32_t count, uint8_t* out, int planes, size_t step) {
    const Header& h = c.header;
    const Transparency& tr = c.transparency;
    // Stored and wanted bytes are the same, so the row is copied. The step test keeps out
    // interlaced passes whose pixels lie apart.
    if (h.depth == 8 && planes == h.samples && step == size_t(planes)) {
        memcpy(out, row, size_t(count) * planes);
        return;
    }
    // 255 divided by the largest sample value, so that full white stays 255: 3 x 85 and 15 x 17.
    const int scale = h.depth == 1 ? 255 : h.depth == 2 ? 85 : h.depth == 4 ? 17 : 1;
    for (uint32_t x = 0; x < count; ++x, out += step) {
        if (h.depth < 8) {
            const size_t bit = size_t(x) * h.depth;
            // The leftmost pixel is in the high bits. For 2-bit pixel 5, bit is 10: byte 1,
            // shifted right by 8 - 2 - 2 = 4, masked with 3.
            const int v = (row[bit >> 3] >> (8 - h.depth - (bit & 7))) & ((1 << h.depth) - 1);
            if (h.colourType == 3) {
                // Three planes leave out the entry's alpha, four take it along.
                memcpy(out, &c.palette[size_t(v) * 4], size_t(planes));
            } else {
                out[0] = uint8_t(v * scale);
                // Compared before scaling, because the key is given in the file's own sample
                // range.
                if (planes == 2) out[1] = tr.present && v == tr.key[0] ? 0 : 255;
            }
            continue;
        }
        if (h.colourType == 3) {
            memcpy(out, &c.palette[size_t(row[x]) * 4], size_t(planes));
            continue;
        }
        const int bytes = h.depth / 8;
        const uint8_t* s = row + size_t(x) * h.samples * bytes;
        for (int i = 0; i < h.samples; ++i) out[i] = bytes == 2 ? reduce16(s + 2 * i) : s[i];
        if (planes == h.samples + 1) {
            // Every channel must match, at full stored depth: two 16-bit colours that reduce to
            // the same 8 bits are still told apart.
            bool keyed = true;
            for (int i = 0; i < h.samples; ++i)
                keyed = keyed && (bytes == 2 ? readBig16(s + 2 * i) : s[i]) == tr.key[i];
            out[h.samples] = keyed ? 0 : 255;
        }
    }
}

// Adam7: pass origins and steps.
const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// A pass's size in pixels (0 when the picture is too small to have it) and its stored row.
struct Pass {
    uint32_t x0 = 0, y0 = 0, dx = 1, dy = 1, width = 0, height = 0;
    size_t rowBytes = 0;
};
Pass passOf(const Header& h, int p) {
    Pass s;
    if (h.interlace) {
        s.x0 = kPasses[p][0], s.y0 = kPasses[p][1], s.dx = kPasses[p][2], s.dy = kPasses[p][3];
    }
    if (s.x0 >= h.width || s.y0 >= h.height) return s;
    s.width = (h.width - s.x0 + s.dx - 1) / s.dx;
    s.height = (h.height - s.y0 + s.dy - 1) / s.dy;
    s.rowBytes = (size_t(s.width) * h.samples * h.depth + 7) / 8;
    return s;
}
int passCount(const Header& h) { return h.interlace ? 7 : 1; }

// The bytes the picture data inflates to: every stored row with its filter byte.
uint64_t inflatedSize(const Header& h) {
    uint64_t total = 0;
    for (int p = 0; p < passCount(h); ++p) {
        const Pass s = passOf(h, p);
        total += uint64_t(s.height) * (s.rowBytes + 1);
    }
    return total;
}

// The chunks, and the channels the picture has in memory; false when the file is refused.
bool checkStructure(Chunks* c, PictureInfo* info, int* planes, std::string* error) {
    const Header& h = c->header;
    *planes = h.samples;
    if (h.colourType == 3)
        *planes = c->transparency.present ? 4 : 3;
    else if (c->transparency.present)
        *planes = h.samples + 1;
    if (!checkPictureSize(Format::Png, h.width, h.height, *planes, UINT64_MAX, error)) return false;
    // A header may claim any size; the data must be able to hold it before anything is set
    // aside for it. Deflate makes at most 258 bytes of two bits (1,032 of a byte).
    const auto sum = [](uint64_t total, const auto& chunk) { return total + chunk.second; };
    const uint64_t packed = std::accumulate(c->data.begin(), c->data.end(), uint64_t(0), sum) +
                            std::accumulate(c->spans.begin(), c->spans.end(), uint64_t(0), sum);
    const uint64_t inflated = inflatedSize(h);
    if (inflated > (packed + 1) * 1032)
        return fail(error, "truncated PNG: its " + grouped(packed) + " bytes of picture data cannot hold " +
                               std::to_string(h.width) + "x" + std::to_string(h.height) +
                               " pixels, which inflate from at least " + grouped(inflated / 1032) + " bytes");
    info->depthReduced = h.depth == 16;
    return true;
}

bool readStructure(const uint8_t* bytes, size_t size, Chunks* c, PictureInfo* info, int* planes,
                   std::string* error) {
    return readChunks(bytes, size, c, info, error) && checkStructure(c, info, planes, error);
}

// The IDAT contents read again from a file read in pieces, at the places the first read noted.
class SpanFeed {
public:
    SpanFeed(PieceInput* in, const Chunks* c) : in_(in), c_(c) {}
    bool operator()(const uint8_t** data, size_t* size) {
        while (left_ == 0) {
            if (next_ == c_->spans.size()) return false;
            const auto& span = c_->spans[next_++];
            if (span.first < in_->at() || !in_->skip(span.first - in_->at())) return false;
            left_ = span.second;
        }
        const size_t got = in_->piece(data, size_t(std::min<uint64_t>(left_, size_t(1) << 16)));
        if (got == 0) return false;
        left_ -= got;
        *size = got;
        return true;
    }

private:
    PieceInput* in_;
    const Chunks* c_;
    size_t next_ = 0;
    uint64_t left_ = 0;
};

// The rows of a picture without interlacing, inflated as they are asked for; the whole read of
// such a picture reads them too.
class PngRows : public RowReader {
public:
    explicit PngRows(std::unique_ptr<Chunks> c) : c_(std::move(c)), stream_(feedFrom(*c_)) {}
    // Over a file read in pieces, which it owns; after scanChunks and a rewind.
    PngRows(std::unique_ptr<Chunks> c, std::unique_ptr<PieceInput> in)
        : c_(std::move(c)), in_(std::move(in)), stream_(SpanFeed(in_.get(), c_.get())) {}

    // Must succeed once before the first next(), which relies on the buffers and the opened
    // stream.
    bool start(int channels, std::string* error) {
        const Header& h = c_->header;
        width = int32_t(h.width);
        height = int32_t(h.height);
        planes = channels;
        // Rounded up to at least one byte: 1-bit grey gives 1, 16-bit RGB gives 6. Rows are
        // rounded up likewise, so 10 one-bit pixels take 2 bytes.
        bpp_ = (h.samples * h.depth + 7) / 8;
        rowBytes_ = (size_t(h.width) * h.samples * h.depth + 7) / 8;
        cur_.assign(rowBytes_ + 1, 0);
        // The zeros stand for the row above the first one.
        prev_.assign(rowBytes_ + 1, 0);
        if (!stream_.open()) return fail(error, "out of memory while reading the PNG");
        return true;
    }

    bool next(uint8_t* row, std::string* error) override {
        if (y_ >= uint32_t(height)) return fail(error, "damaged PNG: no more rows");
        if (!stream_.read(cur_.data(), cur_.size())) return fail(error, why());
        if (!unfilter(cur_[0], cur_.data() + 1, prev_.data() + 1, rowBytes_, bpp_))
            return fail(error, stream_.filterFault("row " + grouped(y_), cur_[0]));
        convertRow(*c_, cur_.data() + 1, uint32_t(width), row, planes, size_t(planes));
        cur_.swap(prev_);
        if (++y_ == uint32_t(height) && !stream_.finish()) return fail(error, why());
        return true;
    }

private:
    // A file that cannot be read the second time says so, not that its data is short.
    std::string why() const { return in_ && in_->failed() ? in_->error() : stream_.why(); }

    std::unique_ptr<Chunks> c_;
    std::unique_ptr<PieceInput> in_;
    DataStream stream_;
    int bpp_ = 1;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> cur_, prev_;
    uint32_t y_ = 0;
};

}  // namespace

std::unique_ptr<RowReader> openPngRows(const uint8_t* bytes, size_t size, PictureInfo* info,
                                       std::string* error) {
    std::unique_ptr<Chunks> c(new Chunks);
    int planes = 0;
    // `info` is filled from here on, even when null is returned.
    if (!readStructure(bytes, size, c.get(), info, &planes, error)) return nullptr;
    // Interlaced rows arrive in passes; a picture to be turned is turned whole.
    if (c->header.interlace || info->orientation != 1) return nullptr;
    std::unique_ptr<PngRows> rows(new PngRows(std::move(c)));
    if (!rows->start(planes, error)) return nullptr;
    return rows;
}

std::unique_ptr<RowReader> openPngRowsOver(std::unique_ptr<PieceInput>* input, PictureInfo* info,
                                           std::string* error) {
    PieceInput* in = input->get();
    std::unique_ptr<Chunks> c(new Chunks);
    int planes = 0;
    // Every chunk is checked, and the file read to its end, before the first row: a fault
    // anywhere in the file is told as the whole read tells it, and what the file holds besides
    // its pixels is known wherever it stands.
    const bool good =
        in->skip(8) && scanChunks(in, c.get(), info, error) && checkStructure(c.get(), info, &planes, error);
    in->drain();
    if (in->failed()) return fail(error, in->error()), nullptr;
    if (!good) return nullptr;
    if (c->header.interlace || info->orientation != 1) return nullptr;
    if (!in->rewind()) return fail(error, in->error()), nullptr;
    std::unique_ptr<PngRows> rows(new PngRows(std::move(c), std::move(*input)));
    if (!rows->start(planes, error)) return nullptr;
    return rows;
}

bool decodePng(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error) {
    std::unique_ptr<Chunks> owned(new Chunks);
    int planes = 0;
    if (!readStructure(bytes, size, owned.get(), info, &planes, error)) return false;
    const Chunks& c = *owned;
    const Header& h = c.header;
    const size_t pixelBytes = size_t(h.width) * h.height * planes;

    if (!h.interlace) {
        // Room is set aside but only used (and so only taken) row by row as the data comes.
        PngRows rows(std::move(owned));
        if (!rows.start(planes, error)) return false;
        out->pixels.reserve(pixelBytes);
        const size_t length = size_t(rows.width) * planes;
        for (int32_t y = 0; y < rows.height; ++y) {
            out->pixels.resize(out->pixels.size() + length);
            if (!rows.next(out->pixels.data() + size_t(y) * length, error)) return false;
        }
        out->width = rows.width;
        out->height = rows.height;
        out->planes = planes;
        return true;
    }

    // Interlaced: every pass unfiltered as the data comes, in the order stored, then spread
    // over the picture once the data has proved whole.
    DataStream stream(feedFrom(c));
    if (!stream.open()) return fail(error, "out of memory while reading the PNG");
    const int bpp = (h.samples * h.depth + 7) / 8;
    std::vector<uint8_t> stored;
    stored.reserve(size_t(inflatedSize(h)));
    const std::vector<uint8_t> zeros((size_t(h.width) * h.samples * h.depth + 7) / 8 + 1, 0);
    for (int p = 0; p < passCount(h); ++p) {
        const Pass s = passOf(h, p);
        for (uint32_t r = 0; r < s.height; ++r) {
            const size_t at = stored.size();
            stored.resize(at + s.rowBytes + 1);
            uint8_t* cur = stored.data() + at;
            const uint8_t* above = r == 0 ? zeros.data() : cur - (s.rowBytes + 1);
            if (!stream.read(cur, s.rowBytes + 1)) return fail(error, stream.why());
            if (!unfilter(cur[0], cur + 1, above + 1, s.rowBytes, bpp))
                return fail(error, stream.filterFault(
                                       "row " + grouped(r) + " of pass " + std::to_string(p + 1), cur[0]));
        }
    }
    if (!stream.finish()) return fail(error, stream.why());
    out->width = int32_t(h.width);
    out->height = int32_t(h.height);
    out->planes = planes;
    out->pixels.assign(pixelBytes, 0);
    const uint8_t* row = stored.data();
    for (int p = 0; p < passCount(h); ++p) {
        const Pass s = passOf(h, p);
        for (uint32_t r = 0; r < s.height; ++r, row += s.rowBytes + 1) {
            uint8_t* target = out->pixels.data() + (size_t(s.y0 + r * s.dy) * h.width + s.x0) * planes;
            convertRow(c, row + 1, s.width, target, planes, size_t(s.dx) * planes);
        }
    }
    return true;
}

}  // namespace pictures
