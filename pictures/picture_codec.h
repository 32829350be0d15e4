// Pictures in and out of file bytes: PNG, JPEG, BMP and TGA, one byte a channel in memory.
// Functions over bytes only: no files, no operating system, so the same code builds for Windows
// and natively (for fuzzing). Every refusal comes back as false with a one-line reason.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pictures {

enum class Format { Png, Jpeg, Bmp, Tga };

// "PNG", "JPEG", "BMP", "TGA".
const char* formatName(Format format);

// Channels interleaved one byte each, rows top to bottom without padding. `planes`: 1 grey,
// 2 grey and alpha, 3 RGB, 4 RGB and alpha.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    std::vector<uint8_t> pixels;
};

// The same layout held elsewhere (e.g. in the host's own image), for writing without a copy.
struct PictureView {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    const uint8_t* pixels = nullptr;  // width x height x planes bytes
    size_t size = 0;
};
inline PictureView viewOf(const Picture& p) {
    return {p.width, p.height, p.planes, p.pixels.data(), p.pixels.size()};
}

// What a file held besides its pixels, and what reading it changed.
struct PictureInfo {
    Format format = Format::Png;
    int bitsPerChannel = 8;           // as stored in the file
    bool depthReduced = false;        // 16-bit channels were rounded to 8 bits
    int orientation = 1;              // the EXIF orientation found (1 to 8), already applied
    std::vector<uint8_t> iccProfile;  // the embedded colour profile, empty when none
    uint32_t pixelsPerMetreX = 0;     // resolution, 0 when the file does not state one
    uint32_t pixelsPerMetreY = 0;
    bool hasResolution() const { return pixelsPerMetreX != 0 && pixelsPerMetreY != 0; }
};

// The format a file name's extension asks for (.png; .jpg, .jpeg, .jpe; .bmp, .dib; .tga, in
// any case). Anything else is refused, naming what is written.
bool formatForPath(const std::string& path, Format* format, std::string* error);

// Reads a whole picture file held in memory. A file that is truncated, fails a checksum, or is
// too large for this program is refused with the reason. The picture comes out as displayed:
// an EXIF orientation is applied.
bool decodePicture(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);

// Writes the picture in `format`, carrying the colour profile and resolution of `carried`
// where the format can hold them.
bool encodePicture(const PictureView& picture, const PictureInfo& carried, Format format,
                   std::vector<uint8_t>* out, std::string* error);
inline bool encodePicture(const Picture& picture, const PictureInfo& carried, Format format,
                          std::vector<uint8_t>* out, std::string* error) {
    return encodePicture(viewOf(picture), carried, format, out, error);
}

// Where a writer's bytes go, in order; false when they cannot be taken, which stops the writer.
using ByteSink = std::function<bool(const uint8_t* data, size_t size, std::string* error)>;

// A picture written as its rows come, top to bottom, so that a large picture need never be
// whole in memory: its bytes go to the sink as they are made. The bytes are those
// encodePicture makes of the same picture.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // The next row, width x planes bytes, copied before the call returns.
    virtual bool put(const uint8_t* row, std::string* error) = 0;
    // After the last row: the rest of the file.
    virtual bool finish(std::string* error) = 0;
};

// Whether `format` is written row by row (PNG, JPEG); BMP and TGA are written whole.
bool writesRows(Format format);
// A writer for a picture of the given size in `format` (one that writesRows). Null, with the
// reason, when it cannot start.
std::unique_ptr<RowWriter> openRowWriter(int32_t width, int32_t height, int32_t planes,
                                         const PictureInfo& carried, Format format, ByteSink sink,
                                         std::string* error);
// The threads each writer may compress on from now on (0: one a processor, the default): a
// process that writes several pictures at once, or shares the processors with others doing so,
// holds fewer rows under way. The bytes written do not depend on it.
void limitWriterThreads(unsigned threads);

// A picture read row by row, top to bottom; the file's bytes must outlive it.
class RowReader {
public:
    virtual ~RowReader() = default;
    int32_t width = 0, height = 0, planes = 0;
    // The next row into `row` (width x planes bytes). False, with the reason decodePicture gives
    // for the same damage, once the data fails; after the last row the data's end is checked.
    virtual bool next(uint8_t* row, std::string* error) = 0;
};

class PieceInput;

// Each format's facts, in one table (kCodecs): its names, the extensions of its files, what it
// can carry besides pixels, and its readers and writers.
struct Codec {
    Format format;
    const char* name;                // "PNG"
    const char* const* extensions;   // lower case, null-ended; the first is the one written
    const char* const* formatNames;  // what --format takes for it, null-ended
    bool carriesAlpha, carriesProfile, carriesResolution;
    // Whether a file's first bytes are this format's.
    bool (*recognises)(const uint8_t* bytes, size_t size);
    // The whole picture, as stored (an EXIF orientation not yet applied).
    bool (*decode)(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);
    // Its rows as asked for; null for a format read whole only.
    std::unique_ptr<RowReader> (*openRows)(const uint8_t* bytes, size_t size, PictureInfo* info,
                                           std::string* error);
    // The same over a file read in pieces, which the reader takes (see picture_source.h); null
    // for a format gathered whole.
    std::unique_ptr<RowReader> (*openRowsOver)(std::unique_ptr<PieceInput>* input, PictureInfo* info,
                                               std::string* error);
    bool (*encode)(const PictureView& picture, const PictureInfo& carried, std::vector<uint8_t>* out,
                   std::string* error);
    // A writer of its rows; null for a format written whole.
    std::unique_ptr<RowWriter> (*openWriter)(int32_t width, int32_t height, int32_t planes,
                                             const PictureInfo& carried, ByteSink sink, std::string* error);
};
extern const Codec kCodecs[4];
const Codec& codecOf(Format format);

// Reads a picture file's structure as decodePicture does (the same refusals, the same `info`)
// and returns a reader of its rows: for PNG without interlacing and JPEG, when no EXIF
// orientation asks for the picture to be turned. Null with `error` empty when the picture is
// only read whole (decodePicture reads it); null with the reason when it is refused.
std::unique_ptr<RowReader> openRowReader(const uint8_t* bytes, size_t size, PictureInfo* info,
                                         std::string* error);

// What the user did not ask to lose, in one line ("" when nothing): what reading changed
// (16 -> 8 bits) and what `format` cannot hold of a picture of `planes` channels and its
// carried information.
std::string reductionNote(int planes, const PictureInfo& read, Format format);

// The largest picture this program takes: sides are 16-bit in the filter interface, and the
// pixels must fit in memory at once (a limit only in a 32-bit process).
const int32_t kMaxSide = 32767;

// Lowers the side limit below kMaxSide for the rest of the process: the fuzzer's way of keeping
// a tiny file from asking for gigabytes. The refusal above it is the same code.
void limitPictureSides(int32_t maxSide);
uint64_t maxPictureBytes();

}  // namespace pictures
