// PNG writer. The rows are cut into strips of about 256 KiB; each strip is filtered and
// deflated on its own (ended by a sync flush on a byte boundary), so strips compress in
// parallel, on other threads while later rows are still coming, and their streams simply
// follow each other as one zlib stream. The strips depend on the picture only, never on the
// number of threads: the same picture always gives the same bytes.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>

#include <zlib.h>

#include "codecs.h"
#include "png_row_filter.h"
namespace pictures {

namespace {

const int kLevel = 6;
// Level 6's search, except that where the row filters leave many zeros a match of five bytes or
// more is taken at once, where level 6 looks for a longer one at the next byte up to 16. On
// filtered photographs most matches are short, and that second search costs about a fifth of the
// writer's CPU; taking them at once even leaves the benchmark's photographs through Swapeye 0.2 %
// smaller (with their colours as they are, 0.2 % larger). Where the filters leave almost no zeros
// (a board over a photograph, noise), the longer repeats the second search finds are worth it:
// taking the first there made Checkerveil's 8000x8000 picture 0.25 % larger.
const int kGoodLength = 8, kNiceLength = 128, kChainLength = 128;
const int kQuickLazyLength = 5, kLevelLazyLength = 16;
// The strips' size: large enough that cutting the stream costs nothing to speak of, small enough
// that the strips under way on every thread hold little memory.
const size_t kStripBytes = size_t(1) << 18;

void putChunk(std::vector<uint8_t>* out, const char* type, const uint8_t* data, size_t length) {
    putBig32(out, uint32_t(length));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    if (length) out->insert(out->end(), data, data + length);
    putBig32(out, uint32_t(crc32(0, out->data() + start, uInt(length + 4))));
}

// Filters `count` rows, the first at `first`, into `out`, each row's filter byte first. The row
// before `first` is read when `hasAbove`; without it the first row is filtered over zeros, as
// PNG defines the row above the picture.
void filterRows(const uint8_t* first, bool hasAbove, int32_t count, size_t length, int bpp,
                std::vector<uint8_t>* out) {
    out->resize(size_t(count) * (length + 1));
    std::vector<uint8_t> trial(length + 1), zeros(hasAbove ? 0 : length);
    for (int32_t y = 0; y < count; ++y) {
        const uint8_t* row = first + size_t(y) * length;
        filterPngRow(row, y || hasAbove ? row - length : zeros.data(), length, bpp,
                     out->data() + size_t(y) * (length + 1), trial.data());
    }
}

// A strip and the rows before it that its dictionary is made of.
struct Strip {
    int32_t firstRow = 0, rows = 0;
    int32_t back = 0;             // rows before the strip, filtered again for the dictionary
    bool above = false;           // the row before those is held too (the filters of the first read it)
    std::vector<uint8_t> pixels;  // [above] + back + rows rows, top to bottom
    bool first = false, last = false;
    bool compressed = false;     // set by the thread that compressed it, under the writer's lock
    std::vector<uint8_t> chunk;  // the whole IDAT chunk: length, type, data, CRC
    uLong adler = 1;
    size_t rawLength = 0;
    bool ok = false;
};

// Rows before a strip whose filtered bytes fill deflate's 32 KiB window.
int32_t dictionaryRows(size_t length) { return int32_t((32768 + length) / (length + 1)); }

// Deflates `raw` into an IDAT chunk's data (after its 8 bytes of length and type): the first
// strip carries the zlib header, the last ends the stream, every other ends on a sync flush.
bool deflateStrip(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& dictionary, int strategy,
                  int lazyLength, bool first, bool last, std::vector<uint8_t>* chunk) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, strategy) != Z_OK) return false;
    if (deflateTune(&z, kGoodLength, lazyLength, kNiceLength, kChainLength) != Z_OK) {
        deflateEnd(&z);
        return false;
    }
    if (!dictionary.empty() && deflateSetDictionary(&z, dictionary.data(), uInt(dictionary.size())) != Z_OK) {
        deflateEnd(&z);
        return false;
    }
    const size_t head = 8 + (first ? 2 : 0);
    chunk->resize(head + deflateBound(&z, uLong(raw.size())) + 16 + 4);
    uint8_t* data = chunk->data() + 8;
    if (first) {
        data[0] = 0x78;  // deflate, 32 KiB window
        data[1] = 0x9C;  // default level, checked so the pair is a multiple of 31
    }
    z.next_in = const_cast<uint8_t*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = chunk->data() + head;
    z.avail_out = uInt(chunk->size() - head);
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const size_t dataLength = size_t(z.next_out - data);
    deflateEnd(&z);
    if (status != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) return false;
    chunk->resize(8 + dataLength);
    return true;
}

// What one walk over a strip's filtered bytes tells: what run-length matching would leave of
// them, in bytes, estimated without compressing (a run of four or more equal bytes as a literal
// and one match, about 12 bits of length and distance codes, every other byte at its order-0
// entropy), and how many of them are zeros.
struct StripBytes {
    double runLengthBytes = 0;
    size_t zeros = 0;
};

StripBytes weighStrip(const std::vector<uint8_t>& raw) {
    size_t counts[256] = {};
    size_t literals = 0, runs = 0, zeros = 0;
    for (size_t i = 0; i < raw.size();) {
        size_t j = i + 1;
        while (j < raw.size() && raw[j] == raw[i] && j - i < 258) ++j;
        const size_t taken = j - i >= 4 ? 1 : j - i;
        counts[raw[i]] += taken;
        literals += taken;
        runs += j - i >= 4;
        if (raw[i] == 0) zeros += j - i;
        i = j;
    }
    const double bits = std::accumulate(
        std::begin(counts), std::end(counts), 12.0 * double(runs), [literals](double sum, size_t c) {
            return c ? sum + double(c) * std::log2(double(literals) / double(c)) : sum;
        });
    return {bits / 8, zeros};
}

// Filters and deflates one strip into a whole IDAT chunk. The dictionary is the last 32 KiB of
// the stream before it (its rows filtered again here: a row's filter depends on the picture
// alone), so cutting the stream into strips costs almost nothing in size. Run-length matching
// alone finds the runs of zeros the row filters leave in smooth pictures, several times faster
// than the usual search; where it would leave more than a quarter of the strip, matches farther
// back pay and the usual search is smaller. One pass, its strategy chosen from the strip's
// bytes: on the benchmark's photographs and boards this gives files no larger than compressing
// both ways and keeping the smaller, at 10-20 % less CPU.
void compressStrip(Strip* s, size_t length, int bpp) {
    const uint8_t* top = s->pixels.data() + (s->above ? length : 0);
    std::vector<uint8_t> raw, dictionary;
    filterRows(top + size_t(s->back) * length, s->firstRow > 0, s->rows, length, bpp, &raw);
    s->rawLength = raw.size();
    s->adler = adler32(1, raw.data(), uInt(raw.size()));
    if (s->back > 0) {
        filterRows(top, s->above, s->back, length, bpp, &dictionary);
        const size_t take = std::min<size_t>(32768, dictionary.size());
        dictionary.erase(dictionary.begin(), dictionary.end() - std::ptrdiff_t(take));
    }
    const StripBytes weighed = weighStrip(raw);
    const int strategy = weighed.runLengthBytes <= double(raw.size()) / 4 ? Z_RLE : Z_DEFAULT_STRATEGY;
    // Fewer than one byte in ten a zero: the filters predict little here (see kQuickLazyLength).
    const int lazy = weighed.zeros * 10 < raw.size() ? kLevelLazyLength : kQuickLazyLength;
    if (!deflateStrip(raw, dictionary, strategy, lazy, s->first, s->last, &s->chunk)) return;
    std::vector<uint8_t>().swap(s->pixels);
    s->chunk.shrink_to_fit();  // held until its turn to be written
    const size_t dataLength = s->chunk.size() - 8;
    uint8_t* c = s->chunk.data();
    c[0] = uint8_t(dataLength >> 24), c[1] = uint8_t(dataLength >> 16), c[2] = uint8_t(dataLength >> 8),
    c[3] = uint8_t(dataLength);
    memcpy(c + 4, "IDAT", 4);
    putBig32(&s->chunk, uint32_t(crc32(0, c + 4, uInt(dataLength + 4))));
    s->ok = true;
}

std::atomic<unsigned> writerThreads{0};

unsigned workerCount() {
    const unsigned limit = writerThreads.load();
    return std::max(1u, std::min(limit ? limit : std::thread::hardware_concurrency(), 16u));
}

class PngWriter : public RowWriter {
public:
    PngWriter(int32_t width, int32_t height, int32_t planes, ByteSink sink)
        : width_(width),
          height_(height),
          planes_(planes),
          length_(size_t(width) * planes),
          sink_(std::move(sink)),
          workers_(workerCount()) {
        rowsPerStrip_ =
            int32_t(std::max<size_t>(1, std::min<size_t>(size_t(height), kStripBytes / (length_ + 1))));
        begin(0);
    }
    ~PngWriter() override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    bool put(const uint8_t* row, std::string* error) override {
        if (next_ >= height_) return fail(error, "more rows than the picture has");
        strip_->pixels.insert(strip_->pixels.end(), row, row + length_);
        ++next_;
        if (next_ != strip_->firstRow + strip_->rows) return true;
        // The rows the next strip's dictionary needs, and the one above them.
        const int32_t keep = std::min(next_, dictionaryRows(length_) + 1);
        std::vector<uint8_t> carried(strip_->pixels.end() - std::ptrdiff_t(size_t(keep) * length_),
                                     strip_->pixels.end());
        submit(std::move(strip_));
        if (next_ < height_) {
            begin(next_);
            const int32_t back = std::min(next_, dictionaryRows(length_));
            strip_->back = back;
            strip_->above = keep > back;
            strip_->pixels.swap(carried);
        }
        // Strips waiting to be written are held to a few for each thread.
        while (pending_.size() > size_t(workers_))
            if (!emitFirst(error)) return false;
        return true;
    }

    bool finish(std::string* error) override {
        if (next_ != height_) return fail(error, "fewer rows than the picture has");
        while (!pending_.empty())
            if (!emitFirst(error)) return false;
        std::vector<uint8_t> tail, trailer;
        putBig32(&trailer, uint32_t(adler_));
        putChunk(&tail, "IDAT", trailer.data(), trailer.size());
        putChunk(&tail, "IEND", nullptr, 0);
        return sink_(tail.data(), tail.size(), error);
    }

    bool writeHeader(const PictureInfo& carried, std::string* error) {
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
        std::vector<uint8_t> out(kSignature, kSignature + 8);
        std::vector<uint8_t> header;
        putBig32(&header, uint32_t(width_));
        putBig32(&header, uint32_t(height_));
        const uint8_t rest[5] = {8, kColourType[planes_], 0, 0, 0};
        header.insert(header.end(), rest, rest + 5);
        putChunk(&out, "IHDR", header.data(), header.size());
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
            putChunk(&out, "iCCP", body.data(), head + packed);
        }
        if (carried.hasResolution()) {
            std::vector<uint8_t> phys;
            putBig32(&phys, carried.pixelsPerMetreX);
            putBig32(&phys, carried.pixelsPerMetreY);
            phys.push_back(1);  // metres
            putChunk(&out, "pHYs", phys.data(), phys.size());
        }
        return sink_(out.data(), out.size(), error);
    }

private:
    // Strips go to threads of the writer's own, started as strips come (up to one a processor)
    // and kept to the end: a thread for every strip would cost more than some strips do.
    void submit(std::unique_ptr<Strip> strip) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            queue_.push_back(strip.get());
            pending_.push_back(std::move(strip));
            if (threads_.size() < size_t(workers_) && threads_.size() < pending_.size())
                threads_.emplace_back([this] { serve(); });
        }
        work_.notify_one();
    }

    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            work_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Strip* s = queue_.front();
            queue_.pop_front();
            hold.unlock();
            compressStrip(s, length_, planes_);
            hold.lock();
            s->compressed = true;
            done_.notify_all();
        }
    }

    void begin(int32_t firstRow) {
        strip_.reset(new Strip);
        strip_->firstRow = firstRow;
        strip_->rows = std::min(rowsPerStrip_, height_ - firstRow);
        strip_->first = firstRow == 0;
        strip_->last = firstRow + strip_->rows == height_;
    }

    bool emitFirst(std::string* error) {
        std::unique_ptr<Strip> s;
        {
            std::unique_lock<std::mutex> hold(lock_);
            done_.wait(hold, [this] { return pending_.front()->compressed; });
            s = std::move(pending_.front());
            pending_.pop_front();
        }
        if (!s->ok) return fail(error, "out of memory while compressing the PNG");
        adler_ = adler32_combine(adler_, s->adler, z_off_t(s->rawLength));
        return sink_(s->chunk.data(), s->chunk.size(), error);
    }

    int32_t width_, height_, planes_;
    size_t length_;
    ByteSink sink_;
    int workers_;
    int32_t rowsPerStrip_ = 1;
    int32_t next_ = 0;
    std::unique_ptr<Strip> strip_;
    uLong adler_ = 1;
    std::mutex lock_;
    std::condition_variable work_, done_;
    std::deque<std::unique_ptr<Strip>> pending_;  // in the file's order, compressed or not
    std::deque<Strip*> queue_;                    // those no thread has taken yet
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace

std::unique_ptr<RowWriter> openPngWriter(int32_t width, int32_t height, int32_t planes,
                                         const PictureInfo& carried, ByteSink sink, std::string* error) {
    std::unique_ptr<PngWriter> writer(new PngWriter(width, height, planes, std::move(sink)));
    if (!writer->writeHeader(carried, error)) return nullptr;
    return writer;
}

bool encodePng(const PictureView& p, const PictureInfo& carried, std::vector<uint8_t>* out,
               std::string* error) {
    out->clear();
    ByteSink keep = [out](const uint8_t* data, size_t size, std::string*) {
        out->insert(out->end(), data, data + size);
        return true;
    };
    std::unique_ptr<RowWriter> writer = openPngWriter(p.width, p.height, p.planes, carried, keep, error);
    if (!writer) return false;
    const size_t length = size_t(p.width) * p.planes;
    for (int32_t y = 0; y < p.height; ++y)
        if (!writer->put(p.pixels + size_t(y) * length, error)) return false;
    return writer->finish(error);
}

void limitWriterThreads(unsigned threads) { writerThreads = threads; }

}  // namespace pictures
