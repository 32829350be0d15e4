// PNG writer. The rows are cut into strips of about a mebibyte; each strip is filtered and
// deflated on its own (ended by a sync flush on a byte boundary), so strips compress in
// parallel and their streams simply follow each other as one zlib stream. The
// strips depend on the picture only, never on the number of threads: the same picture always
// gives the same bytes.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <zlib.h>

#include "codecs.h"

namespace pictures {

namespace {

const int kLevel = 6;

void putChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t length) {
    putBig32(out, uint32_t(length));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    if (length) out->insert(out->end(), data, data + length);
    putBig32(out, uint32_t(crc32(0, out->data() + start, uInt(length + 4))));
}

// Sum of the filtered bytes taken as signed values: the usual cheap estimate of how well a
// row compresses.
unsigned cost(const uint8_t* row, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += row[i] < 128 ? row[i] : 256 - row[i];
    return sum;
}

inline uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Filters one row five ways and keeps the cheapest in `out` (filter byte first). `prev` is
// null on the first row, where Up is None and Paeth is Sub.
void filterRow(const uint8_t* row, const uint8_t* prev, size_t length, int bpp, uint8_t* out,
               uint8_t* trial) {
    const size_t lead = std::min(length, size_t(bpp));
    unsigned best = ~0u;
    auto keep = [&](int type) {
        const unsigned score = cost(trial + 1, length);
        if (score < best) {
            best = score;
            trial[0] = uint8_t(type);
            memcpy(out, trial, length + 1);
        }
    };
    uint8_t* f = trial + 1;
    memcpy(f, row, length);
    keep(0);
    memcpy(f, row, lead);
    for (size_t i = lead; i < length; ++i) f[i] = uint8_t(row[i] - row[i - bpp]);
    keep(1);
    if (prev) {
        for (size_t i = 0; i < length; ++i) f[i] = uint8_t(row[i] - prev[i]);
        keep(2);
        for (size_t i = 0; i < lead; ++i) f[i] = uint8_t(row[i] - (prev[i] >> 1));
        for (size_t i = lead; i < length; ++i) f[i] = uint8_t(row[i] - ((row[i - bpp] + prev[i]) >> 1));
        keep(3);
        for (size_t i = 0; i < lead; ++i) f[i] = uint8_t(row[i] - prev[i]);
        for (size_t i = lead; i < length; ++i)
            f[i] = uint8_t(row[i] - paeth(row[i - bpp], prev[i], prev[i - bpp]));
        keep(4);
    } else {
        memcpy(f, row, lead);
        for (size_t i = lead; i < length; ++i) f[i] = uint8_t(row[i] - (row[i - bpp] >> 1));
        keep(3);
    }
}

struct Strip {
    int32_t firstRow = 0, rows = 0;
    std::vector<uint8_t> chunk;  // the whole IDAT chunk: length, type, data, CRC
    uLong adler = 1;
    size_t rawLength = 0;
    bool ok = false;
};

// Filters rows [from, to) of the picture into `out`, each row's filter byte first.
void filterRows(const PictureView& p, int32_t from, int32_t to, std::vector<uint8_t>* out) {
    const size_t length = size_t(p.width) * p.planes;
    out->resize(size_t(to - from) * (length + 1));
    std::vector<uint8_t> trial(length + 1);
    for (int32_t y = from; y < to; ++y) {
        const uint8_t* row = p.pixels + size_t(y) * length;
        filterRow(row, y ? row - length : nullptr, length, p.planes,
                  out->data() + size_t(y - from) * (length + 1), trial.data());
    }
}

// Deflates one strip's filtered rows into a whole IDAT chunk; the first strip carries the
// zlib header, the last ends the stream. Every other strip starts from the last 32 KiB of the
// stream before it as its dictionary (the rows before it, filtered again here: a row's filter
// depends on the picture alone), so cutting the stream into strips costs almost nothing in size.
void compressStrip(const PictureView& p, Strip* s, bool first, bool last) {
    const size_t length = size_t(p.width) * p.planes;
    std::vector<uint8_t> raw;
    filterRows(p, s->firstRow, s->firstRow + s->rows, &raw);
    s->rawLength = raw.size();
    s->adler = adler32(1, raw.data(), uInt(raw.size()));

    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    if (!first) {
        const size_t kWindow = 32768;
        const int32_t back =
            int32_t(std::min<size_t>(size_t(s->firstRow), (kWindow + length) / (length + 1)));
        std::vector<uint8_t> before;
        filterRows(p, s->firstRow - back, s->firstRow, &before);
        const size_t take = std::min(kWindow, before.size());
        if (deflateSetDictionary(&z, before.data() + before.size() - take, uInt(take)) != Z_OK) {
            deflateEnd(&z);
            return;
        }
    }
    const size_t head = 8 + (first ? 2 : 0);
    s->chunk.resize(head + deflateBound(&z, uLong(raw.size())) + 16 + 4);
    uint8_t* data = s->chunk.data() + 8;
    if (first) {
        data[0] = 0x78;  // deflate, 32 KiB window
        data[1] = 0x9C;  // default level, checked so the pair is a multiple of 31
    }
    z.next_in = raw.data();
    z.avail_in = uInt(raw.size());
    z.next_out = s->chunk.data() + head;
    z.avail_out = uInt(s->chunk.size() - head);
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const size_t dataLength = size_t(z.next_out - data);
    deflateEnd(&z);
    if (status != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return;
    s->chunk.resize(8 + dataLength + 4);
    uint8_t* c = s->chunk.data();
    c[0] = uint8_t(dataLength >> 24), c[1] = uint8_t(dataLength >> 16), c[2] = uint8_t(dataLength >> 8),
    c[3] = uint8_t(dataLength);
    memcpy(c + 4, "IDAT", 4);
    const uint32_t crc = uint32_t(crc32(0, c + 4, uInt(dataLength + 4)));
    uint8_t* t = c + 8 + dataLength;
    t[0] = uint8_t(crc >> 24), t[1] = uint8_t(crc >> 16), t[2] = uint8_t(crc >> 8), t[3] = uint8_t(crc);
    s->ok = true;
}

unsigned workerCount(size_t strips) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return unsigned(std::min<size_t>(strips, std::min(cores, 16u)));
}

}  // namespace

bool encodePng(const PictureView& p, const PictureInfo& carried, std::vector<uint8_t>* out,
               std::string* error) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
    out->assign(kSignature, kSignature + 8);
    uint8_t header[13] = {0};
    std::vector<uint8_t> field;
    putBig32(&field, uint32_t(p.width));
    putBig32(&field, uint32_t(p.height));
    memcpy(header, field.data(), 8);
    header[8] = 8;
    header[9] = kColourType[p.planes];
    putChunk(out, "IHDR", header, sizeof header);

    if (!carried.iccProfile.empty()) {
        static const char kName[] = "ICC profile";  // the name, its zero, then method 0
        const size_t head = sizeof kName + 1;
        std::vector<uint8_t> body(head + compressBound(uLong(carried.iccProfile.size())));
        memcpy(body.data(), kName, sizeof kName);
        body[sizeof kName] = 0;
        uLongf packed = uLongf(body.size() - head);
        if (compress2(body.data() + head, &packed, carried.iccProfile.data(),
                      uLong(carried.iccProfile.size()), 9) != Z_OK)
            return fail(error, "cannot compress the colour profile");
        putChunk(out, "iCCP", body.data(), head + packed);
    }
    if (carried.hasResolution()) {
        std::vector<uint8_t> phys;
        putBig32(&phys, carried.pixelsPerMetreX);
        putBig32(&phys, carried.pixelsPerMetreY);
        phys.push_back(1);  // metres
        putChunk(out, "pHYs", phys.data(), phys.size());
    }

    const size_t rowBytes = size_t(p.width) * p.planes + 1;
    const int32_t rowsPerStrip =
        int32_t(std::max<size_t>(1, std::min<size_t>(p.height, (size_t(1) << 20) / rowBytes)));
    std::vector<Strip> strips;
    for (int32_t y = 0; y < p.height; y += rowsPerStrip) {
        Strip s;
        s.firstRow = y;
        s.rows = std::min(rowsPerStrip, p.height - y);
        strips.push_back(std::move(s));
    }
    std::atomic<size_t> next(0);
    auto work = [&] {
        for (size_t i; (i = next++) < strips.size();)
            compressStrip(p, &strips[i], i == 0, i + 1 == strips.size());
    };
    std::vector<std::thread> workers;
    const unsigned count = workerCount(strips.size());
    for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
    work();
    for (std::thread& t : workers) t.join();

    uLong adler = 1;
    size_t total = out->size() + 16 + 12;
    for (const Strip& s : strips) {
        if (!s.ok) return fail(error, "out of memory while compressing the PNG");
        adler = adler32_combine(adler, s.adler, z_off_t(s.rawLength));
        total += s.chunk.size();
    }
    out->reserve(total);
    for (Strip& s : strips) {
        out->insert(out->end(), s.chunk.begin(), s.chunk.end());
        std::vector<uint8_t>().swap(s.chunk);
    }
    std::vector<uint8_t> trailer;
    putBig32(&trailer, uint32_t(adler));
    putChunk(out, "IDAT", trailer.data(), trailer.size());
    putChunk(out, "IEND", nullptr, 0);
    return true;
}

}  // namespace pictures
