/*
 * Moves a picture from its input file through a window of held rows into its output, with the
 * host's thread and, after decodeAhead, a decoding thread sharing that window. open comes first,
 * since the sizes are asked of the source it makes; then the settings, startOutput and
 * decodeAhead, then row and passRowsAbove, and finish last. The decoder appends to rows_ while
 * passRowsAbove takes from the front, and lock_ guards rows_, first_ and spare_. Decoding and
 * writing run outside the lock, so neither side holds up the other. A failure on either thread
 * ends up in fail.
 */
#include "picture_flow.h"

#include <string.h>

#include <algorithm>

#include "picture_io.h"

#ifdef VELLOWAY_TEST_DECODER_FAULT
#include <windows.h>
#endif

namespace cli {

// A writer's reason names the output already when it comes from the file itself.
std::string PictureFlow::writeFailure(const std::string& why) const {
    return why.find(output_ + ": ") == 0 ? why : unwritablePicture(output_, format_, why);
}

bool PictureFlow::open(const std::string& input, std::string* error) {
    input_ = input;
    if (!inputFile_.open(input, kMaxPictureFileBytes, error)) return false;
    // Through a small window of the file: PNG and JPEG are read once to be checked, then again
    // as their rows are asked for; the other formats are gathered and decoded whole.
    ReadingFile* file = &inputFile_;
    // The reader keeps a pointer to the member file, and a source that decodes by rows calls it
    // long after open returns. So inputFile_ must outlive source_, which their order of
    // declaration gives.
    pictures::ByteReader read = [file](uint8_t* data, size_t capacity, size_t* got, std::string* why) {
        return file->read(data, capacity, got, why);
    };
    pictures::ByteRewind rewind = [file](std::string* why) { return file->rewind(why); };
    source_ = pictures::openPictureSource(read, rewind, kMaxPictureFileBytes, error);
    if (!source_) {
        *error = unreadablePicture(input, *error);
        return false;
    }
    if (source_->width() > pictures::kMaxSide || source_->height() > pictures::kMaxSide) {
        *error = pictureTooLarge(input, source_->width(), source_->height(), pictures::kMaxSide);
        source_.reset();
        return false;
    }
    // A picture decoded whole holds its own pixels: the file is no longer needed.
    if (!source_->decodesRows()) inputFile_.close();
    return true;
}

bool PictureFlow::startOutput(const std::string& output, pictures::Format format, std::string* error) {
    output_ = output;
    format_ = format;
    if (!file_.open(output, error)) return false;
    if (pictures::writesRows(format)) {
        ReplacingFile* file = &file_;
        pictures::ByteSink sink = [file](const uint8_t* data, size_t size, std::string* why) {
            return file->write(data, size, why);
        };
        writer_ = pictures::openRowWriter(width(), height(), planes(), info(), format, sink, error);
        if (writer_) return true;
        *error = unwritablePicture(output, format, *error);
        file_.discard();
        return false;
    }
    whole_.width = width();
    whole_.height = height();
    whole_.planes = planes();
    // The size_t cast comes first so that the product is not worked out in 32 bits: 30000 x 30000
    // x 4 is 3,600,000,000, more than an int32_t holds.
    whole_.pixels.resize(size_t(width()) * height() * planes());
    return true;
}

PictureFlow::~PictureFlow() { stopDecoding(); }

// Harmless to call twice: once joined, the thread is no longer joinable, so finish and the
// destructor can both come here. A decoder in the middle of a row completes it before it sees
// stopping_.
void PictureFlow::stopDecoding() {
    if (!ahead_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    moved_.notify_all();
    ahead_.join();
}

// The first reason is kept, as later failures may only follow from it. failure_ is set before
// failed_, so whoever sees the flag finds the text. It takes lock_, which is not recursive: call
// it without the lock.
void PictureFlow::fail(const std::string& why) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (failure_.empty()) failure_ = why;
        failed_ = true;
    }
    moved_.notify_all();
}

// Once the decoding thread runs, the caller must hold lock_, because passRowsAbove puts buffers
// back into spare_.
std::vector<uint8_t> PictureFlow::takeBuffer(size_t size) {
    std::vector<uint8_t> buffer;
    if (!spare_.empty()) {
        buffer.swap(spare_.back());
        spare_.pop_back();
    }
    buffer.resize(size);  // the same size row after row: no allocation, no clearing
    return buffer;
}

bool PictureFlow::decodeOne(Row* next) {
    const int32_t all = planes(), handed = handedPlanes();
    const size_t columns = size_t(width());
    uint8_t* into = next->pixels.data();
    if (handed != all) {
        decoded_.resize(columns * all);
        into = decoded_.data();
    }
#ifdef VELLOWAY_TEST_DECODER_FAULT
    // A test build's host only: a fault in its own decoding at the second row, on the thread
    // that decodes ahead, which must be reported as this program's, not the module's.
    if (source_->rowsRead() == 1) {
        volatile int32_t* guarded =
            static_cast<int32_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
        *guarded = 1;
    }
#endif
    if (!source_->next(into)) {
        fail(unreadablePicture(input_, source_->failure()));
        return false;
    }
    // With RGBA and three planes handed over, pixel 2 starts at byte 8 of decoded_: bytes 8 to 10
    // go to bytes 6 to 8 of the row, and byte 11 becomes alpha[2].
    if (handed != all) {
        uint8_t* colour = next->pixels.data();
        for (size_t x = 0; x < columns; ++x) {
            memcpy(colour + x * handed, decoded_.data() + x * all, size_t(handed));
            next->alpha[x] = decoded_[x * all + size_t(all) - 1];
        }
    }
    if (watching_) memcpy(next->original.data(), next->pixels.data(), columns * handed);
    return true;
}

// For example, RGBA 1000 wide with three planes handed over and changes watched: 3000 x 2 + 1000 =
// 7000 bytes.
size_t PictureFlow::rowBytesHeld() const {
    const size_t columns = size_t(width()), handed = size_t(handedPlanes());
    return columns * handed * (watching_ ? 2 : 1) + (handed != size_t(planes()) ? columns : 0);
}

bool PictureFlow::decodeThrough(int32 y) {
    const size_t columns = size_t(width()), handed = size_t(handedPlanes());
    if (ahead_.joinable()) {
        std::unique_lock<std::mutex> hold(lock_);
        if (first_ + int32(rows_.size()) > y) return true;
        // A few rows beyond the one asked for, so that the next rows need no wait.
        const int32 enough = std::min(height(), y + kWakeEvery);
        // The host may hold more rows than the window (a tall request): the decoder goes on
        // for as long as it waits.
        waiting_ = true;
        moved_.notify_all();
        moved_.wait(hold, [&] { return failed() || first_ + int32(rows_.size()) >= enough; });
        waiting_ = false;
        return first_ + int32(rows_.size()) > y;
    }
    while (!failed() && first_ + int32(rows_.size()) <= y) {
        Row fresh;
        fresh.pixels = takeBuffer(columns * handed);
        if (handed != size_t(planes())) fresh.alpha = takeBuffer(columns);
        if (watching_) fresh.original = takeBuffer(columns * handed);
        if (!decodeOne(&fresh)) break;
        rows_.push_back(std::move(fresh));
    }
    return !failed();
}

// Set the handed planes and the watching before this: the loop works out its row sizes and window
// once, at its start, and reads those settings without the lock.
void PictureFlow::decodeAhead(size_t windowBytes) {
    ahead_ = std::thread([this, windowBytes] { decodeLoop(windowBytes); });
}

void PictureFlow::decodeLoop(size_t windowBytes) {
    const size_t columns = size_t(width()), handed = size_t(handedPlanes());
    const size_t held = rowBytesHeld();
    // At 7000 bytes a row, 8 MiB gives 1198 rows; at 300,000 bytes it would give 27, so the
    // minimum of 64 applies.
    const size_t window = std::max<size_t>(64, windowBytes / (held ? held : 1));
    {
        std::lock_guard<std::mutex> hold(lock_);
        windowRows_ = window;
    }
    for (int32 y = 0; y < height(); ++y) {
        Row fresh;
        {
            std::unique_lock<std::mutex> hold(lock_);
            decoderWaits_ = true;
            moved_.wait(hold, [&] { return stopping_ || failed() || rows_.size() < window || waiting_; });
            decoderWaits_ = false;
            if (stopping_ || failed()) return;
            fresh.pixels = takeBuffer(columns * handed);
            if (handed != size_t(planes())) fresh.alpha = takeBuffer(columns);
            if (watching_) fresh.original = takeBuffer(columns * handed);
        }
        // Decoded without the lock, so that the host can take rows meanwhile, and because a
        // failure in here locks it itself.
        const bool good = decodeOne(&fresh);
        bool wanted = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (good) rows_.push_back(std::move(fresh));
            wanted = waiting_ && y % kWakeEvery == 0;
        }
        // Waking the host costs more than a row: only when it waits, and then every few rows.
        if (!good || y + 1 == height() || wanted) moved_.notify_all();
        if (!good) return;
    }
}

// Null for a row already passed on, one beyond the picture, or one that could not be decoded. The
// pointer holds until passRowsAbove goes beyond y.
uint8_t* PictureFlow::row(int32 y) {
    if (y < first_ || y >= height() || !decodeThrough(y)) return nullptr;
    // The decoder may be appending at this moment, so even finding the element needs the lock.
    std::lock_guard<std::mutex> hold(lock_);
    return rows_[size_t(y - first_)].pixels.data();
}

bool PictureFlow::write(const uint8_t* handedRow, const uint8_t* alpha) {
    const int32_t all = planes(), handed = handedPlanes();
    const size_t columns = size_t(width());
    const uint8_t* full = handedRow;
    if (handed != all) {
        joined_.resize(columns * all);
        for (size_t x = 0; x < columns; ++x) {
            memcpy(joined_.data() + x * all, handedRow + x * handed, size_t(handed));
            joined_[x * all + size_t(all) - 1] = alpha[x];
        }
        full = joined_.data();
    }
    if (!writer_) {
        if (whole_.pixels.empty()) return true;  // no output begun
        // gathered_ counts the rows stored so far, so rows must arrive from the top, each once.
        memcpy(whole_.pixels.data() + size_t(gathered_++) * columns * all, full, columns * all);
        return true;
    }
    std::string why;
    if (writer_->put(full, &why)) return true;
    fail(writeFailure(why));
    return false;
}

void PictureFlow::passRowsAbove(int32 y) {
    if (y > height()) y = height();
    while (first_ < y && decodeThrough(first_)) {
        Row done;
        {
            std::lock_guard<std::mutex> hold(lock_);
            done = std::move(rows_.front());
            rows_.pop_front();
        }
        // Compares only the planes the module was handed; alpha kept beside them plays no part.
        if (watching_)
            changed_ = changed_ || memcmp(done.original.data(), done.pixels.data(), done.pixels.size()) != 0;
        write(done.pixels.data(), done.alpha.empty() ? nullptr : done.alpha.data());
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Between the removal above and this step first_ + rows_.size() is one too low, which
            // does no harm as only the host's thread adds the two.
            ++first_;
            // With a window of 1198 rows a waiting decoder is woken at 599 left, so it decodes a
            // long run instead of one row per wake.
            wake = decoderWaits_ && rows_.size() <= windowRows_ / 2;
            for (std::vector<uint8_t>* b : {&done.pixels, &done.alpha, &done.original})
                if (b->capacity()) spare_.push_back(std::move(*b));
        }
        if (wake) moved_.notify_all();
    }
}

bool PictureFlow::finish(std::string* error) {
    passRowsAbove(height());
    // Joined before failure_ is read below, so no other thread can still be setting it.
    stopDecoding();
    std::string why;
    if (!failed() && writer_ && !writer_->finish(&why)) fail(writeFailure(why));
    writer_.reset();  // its threads end before the file is closed
    if (!failed() && !whole_.pixels.empty()) {
        std::vector<uint8_t> encoded;
        if (!pictures::encodePicture(whole_, info(), format_, &encoded, &why))
            fail(unwritablePicture(output_, format_, why));
        else
            std::vector<uint8_t>().swap(whole_.pixels);
        if (!failed() && !file_.write(encoded.data(), encoded.size(), &why)) fail(why);
    }
    if (failed()) {
        file_.discard();
        *error = failure_;
        return false;
    }
    return file_.commit(error);
}

}  // namespace cli
