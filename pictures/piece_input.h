// A file's bytes as a reader hands them out, read in order through a small window: what the
// readers that decode rows as they are asked use instead of the whole file in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "picture_source.h"

namespace pictures {

class PieceInput {
public:
    // At most `limit` bytes: one more is a failure ("the file is over ... bytes").
    PieceInput(ByteReader read, ByteRewind rewind, uint64_t limit);

    // Up to `n` bytes into `to`; fewer only at the end of the file or once the input has failed.
    size_t read(uint8_t* to, size_t n);
    // Up to `n` bytes left where `*data` points (valid until the next call); 0 at the end.
    size_t piece(const uint8_t** data, size_t n);
    // Passes over `n` bytes; false when the file ends first or the input fails.
    bool skip(uint64_t n);
    // Reads to the end of the file, as a reader of the whole file would, so that a file too
    // large or unreadable past the point reached is told as such.
    void drain();
    // Back to the first byte.
    bool rewind();

    uint64_t at() const { return at_; }
    bool ended() const { return ended_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

private:
    bool fill();

    ByteReader read_;
    ByteRewind rewind_;
    uint64_t limit_;
    std::vector<uint8_t> window_;
    size_t start_ = 0, end_ = 0;  // the window's bytes not yet handed out
    uint64_t at_ = 0;             // the file position of window_[start_]
    uint64_t fetched_ = 0;        // the bytes the reader has given since the first byte
    bool ended_ = false;
    std::string error_;
};

}  // namespace pictures
