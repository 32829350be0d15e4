// A picture as its rows, top to bottom, whatever its format: the one way a picture is read.
// PNG without interlacing and JPEG are decoded as their rows are asked for; the other formats,
// interlaced PNG and an EXIF orientation to apply are decoded whole when the source opens and
// handed out row by row all the same. Bytes only, nothing of files or of an operating system.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>

#include "picture_codec.h"

namespace pictures {

// Where a source's bytes come from, in order: up to `capacity` bytes into `data` and how many
// in `*got`, 0 only at the end of the file. False, with the reason, when they cannot be read.
using ByteReader = std::function<bool(uint8_t* data, size_t capacity, size_t* got, std::string* error)>;
// Makes the next read start again at the file's first byte; false, with the reason, when it cannot.
using ByteRewind = std::function<bool(std::string* error)>;

class PictureSource {
public:
    virtual ~PictureSource() = default;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t planes() const { return planes_; }
    size_t rowBytes() const { return size_t(width_) * size_t(planes_); }
    // What the file held besides its pixels: the same as decodePicture reports.
    const PictureInfo& info() const { return info_; }
    // Whether rows are decoded as they are asked for (false: the picture was decoded whole).
    bool decodesRows() const { return decodesRows_; }

    // The next row, rowBytes() bytes, into `row`. False once the source has failed (or every
    // row has been read): `row` is then left as it was and failure() says why. After the last
    // row the rest of the data is checked, so a picture damaged after its pixels fails there.
    bool next(uint8_t* row);
    int32_t rowsRead() const { return rowsRead_; }

    // The status: empty while every row read so far is good, else the one-line reason, the
    // same decodePicture gives for the same damage.
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

protected:
    // The format's next row; false with the reason.
    virtual bool nextRow(uint8_t* row, std::string* error) = 0;

    int32_t width_ = 0, height_ = 0, planes_ = 0;
    PictureInfo info_;
    bool decodesRows_ = false;

private:
    int32_t rowsRead_ = 0;
    std::string failure_;
};

// A source over a whole file held in memory, which must outlive it. Null, with the reason
// decodePicture gives, when the picture is refused.
std::unique_ptr<PictureSource> openPictureSource(const uint8_t* bytes, size_t size, std::string* error);

// A source over a file read through `read`, at most `limit` bytes. Null with the reason when
// the picture is refused or its bytes cannot be read.
std::unique_ptr<PictureSource> openPictureSource(ByteReader read, uint64_t limit, std::string* error);

// The same answers, over a file that can be read again from its start, holding only a small
// window of it: a PNG without interlacing is read once to check its chunks and find what it
// holds besides pixels (wherever those chunks stand), then again as its rows are asked for.
// The other formats, and a PNG decoded whole, are gathered as the overload above does.
std::unique_ptr<PictureSource> openPictureSource(ByteReader read, ByteRewind rewind, uint64_t limit,
                                                 std::string* error);

// Every row of `source` into a whole picture; false with the source's reason.
bool readWhole(PictureSource* source, Picture* out, std::string* error);

}  // namespace pictures
