/*
 * Turns a callback that may give any number of bytes at a time into sequential reads of the size
 * asked for. Reads, skips and drains all go through piece(), which refills the window only once it
 * is used up. A failure is final, even for rewind(), while reaching the end is undone by it.
 */
#include "piece_input.h"

#include <string.h>

#include <algorithm>
#include <utility>

#include "codecs.h"

namespace pictures {

namespace {
const size_t kWindow = size_t(1) << 16;
}

PieceInput::PieceInput(ByteReader read, ByteRewind rewind, uint64_t limit)
    : read_(std::move(read)), rewind_(std::move(rewind)), limit_(limit), window_(kWindow) {}

bool PieceInput::fill() {
    if (start_ < end_) return true;
    if (ended_ || failed()) return false;
    start_ = end_ = 0;
    if (fetched_ > limit_) {
        error_ = "the file is over " + grouped(limit_) + " bytes";
        return false;
    }
    // One byte past the limit is requested so that an oversized file shows itself: with limit 100
    // and 100 fetched, want is 1, and receiving it makes 101. The largest limit would wrap to 0.
    const uint64_t most = limit_ == UINT64_MAX ? limit_ : limit_ + 1;
    const size_t want = size_t(std::min<uint64_t>(window_.size(), most - fetched_));
    size_t got = 0;
    std::string why;
    if (!read_(window_.data(), want, &got, &why)) {
        error_ = why.empty() ? "the file cannot be read" : why;
        return false;
    }
    if (got == 0) {
        ended_ = true;
        return false;
    }
    // A count above want is cut, keeping end_ inside the window.
    end_ = std::min(got, want);
    fetched_ += end_;
    if (fetched_ > limit_) {
        error_ = "the file is over " + grouped(limit_) + " bytes";
        // Drops the whole piece that crossed the limit, including its bytes within it.
        start_ = end_ = 0;
        return false;
    }
    return true;
}

size_t PieceInput::piece(const uint8_t** data, size_t n) {
    if (n == 0 || !fill()) return 0;
    const size_t take = std::min(n, end_ - start_);
    *data = window_.data() + start_;
    start_ += take;
    at_ += take;
    return take;
}

size_t PieceInput::read(uint8_t* to, size_t n) {
    size_t done = 0;
    while (done < n) {
        const uint8_t* data = nullptr;
        const size_t got = piece(&data, n - done);
        if (got == 0) break;
        memcpy(to + done, data, got);
        done += got;
    }
    return done;
}

bool PieceInput::skip(uint64_t n) {
    while (n > 0) {
        const uint8_t* data = nullptr;
        const size_t got = piece(&data, size_t(std::min<uint64_t>(n, kWindow)));
        if (got == 0) return false;
        n -= got;
    }
    return true;
}

// Stops on failure too, so failed() tells the two apart.
void PieceInput::drain() {
    const uint8_t* data = nullptr;
    while (piece(&data, kWindow) != 0) {
    }
}

bool PieceInput::rewind() {
    if (failed()) return false;
    std::string why;
    if (!rewind_ || !rewind_(&why)) {
        error_ = why.empty() ? "the file cannot be read again from its start" : why;
        return false;
    }
    // Unread window bytes belong to the old position; clearing fetched_ lets each pass have the
    // full limit.
    start_ = end_ = 0;
    at_ = fetched_ = 0;
    ended_ = false;
    return true;
}

}  // namespace pictures
