// The formats' own readers and writers, and the helpers they share (see picture_codec.h).
#pragma once

#include "picture_codec.h"

namespace pictures {

bool decodePng(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);
bool decodeJpeg(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);
// The pixels of a JPEG whose marker structure has been checked, through libjpeg-turbo.
bool decodeJpegPixels(const uint8_t* bytes, size_t size, Picture* out, std::string* error);
// A JFIF density: units 0 (none, an aspect ratio), 1 per inch, 2 per centimetre.
struct JpegDensity {
    uint8_t units = 0;
    uint16_t x = 1, y = 1;
};
// Baseline JPEG at quality 92 without chroma subsampling, through libjpeg-turbo; colour stays
// colour and grey grey, alpha is left out. The profile goes in APP2 segments.
bool encodeJpegPixels(const PictureView& picture, const JpegDensity& density,
                      const std::vector<uint8_t>& profile, std::vector<uint8_t>* out, std::string* error);
// The same, row by row, the bytes to the sink.
std::unique_ptr<RowWriter> openJpegWriter(int32_t width, int32_t height, int32_t planes,
                                          const JpegDensity& density, const std::vector<uint8_t>& profile,
                                          ByteSink sink, std::string* error);
// The JFIF density that states `carried`'s resolution (none when it states none).
JpegDensity jpegDensity(const PictureInfo& carried);
// libjpeg-turbo's reader of the rows of a JPEG whose marker structure has been checked.
std::unique_ptr<RowReader> openJpegPixels(const uint8_t* bytes, size_t size, std::string* error);
bool decodeBmp(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);
bool decodeTga(const uint8_t* bytes, size_t size, Picture* out, PictureInfo* info, std::string* error);

std::unique_ptr<RowWriter> openPngWriter(int32_t width, int32_t height, int32_t planes,
                                         const PictureInfo& carried, ByteSink sink, std::string* error);
// The readers of the formats read row by row: null with `error` empty when the picture is read
// whole only (see openRowReader).
std::unique_ptr<RowReader> openPngRows(const uint8_t* bytes, size_t size, PictureInfo* info,
                                       std::string* error);
class PieceInput;
// The same over a file read in pieces (at its first byte): the file is read through once to
// check it, then again as rows are asked for, by the reader, which takes `*input`. Null with
// `error` empty when the picture is read whole only; `*input` is then left at the file's end.
std::unique_ptr<RowReader> openPngRowsOver(std::unique_ptr<PieceInput>* input, PictureInfo* info,
                                           std::string* error);
// As openPngRowsOver, for JPEG.
std::unique_ptr<RowReader> openJpegRowsOver(std::unique_ptr<PieceInput>* input, PictureInfo* info,
                                            std::string* error);
// libjpeg-turbo's reader of the rows of a JPEG read in pieces (at its first byte), whose marker
// structure has been checked; it takes `*input`.
std::unique_ptr<RowReader> openJpegPixelsOver(std::unique_ptr<PieceInput>* input, std::string* error);
std::unique_ptr<RowWriter> openJpegRowWriter(int32_t width, int32_t height, int32_t planes,
                                             const PictureInfo& carried, ByteSink sink, std::string* error);
std::unique_ptr<RowReader> openJpegRows(const uint8_t* bytes, size_t size, PictureInfo* info,
                                        std::string* error);
bool encodePng(const PictureView& picture, const PictureInfo& carried, std::vector<uint8_t>* out,
               std::string* error);
bool encodeJpeg(const PictureView& picture, const PictureInfo& carried, std::vector<uint8_t>* out,
                std::string* error);
bool encodeBmp(const PictureView& picture, const PictureInfo& carried, std::vector<uint8_t>* out,
               std::string* error);
bool encodeTga(const PictureView& picture, std::vector<uint8_t>* out, std::string* error);

// Refuses a picture whose sides or pixel bytes exceed what this program holds. `decoderLimit`
// is the most bytes of pixels the format's decoder can produce in one piece.
bool checkPictureSize(Format format, uint64_t width, uint64_t height, int planes, uint64_t decoderLimit,
                      std::string* error);

// What a TIFF-structured EXIF block says: the orientation (1 to 8; 1 when none or unreadable)
// and the resolution (0 and 0 when none, or none with a unit).
struct ExifFacts {
    int orientation = 1;
    uint32_t pixelsPerMetreX = 0, pixelsPerMetreY = 0;
};
ExifFacts readExif(const uint8_t* tiff, size_t size);

// Turns and mirrors the picture as EXIF orientation `orientation` says it is displayed.
void applyOrientation(int orientation, Picture* picture);

inline bool fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

inline uint32_t readBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t readBig16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t readLittle32(const uint8_t* p) {
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
inline uint16_t readLittle16(const uint8_t* p) { return uint16_t(p[1] << 8 | p[0]); }

inline void putBig32(std::vector<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out->insert(out->end(), b, b + 4);
}
inline void putLittle32(std::vector<uint8_t>* out, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out->insert(out->end(), b, b + 4);
}
inline void putLittle16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

// Writes `count` pixels of `planes` channels in the byte order BMP and TGA store: grey as one
// byte, grey and alpha as blue, green, red, alpha, RGB as BGR, RGBA as BGRA. Returns the end.
uint8_t* putBgrPixels(const uint8_t* pixels, size_t count, int planes, uint8_t* out);

// "1,234,567": figures in messages are read by people.
std::string grouped(uint64_t value);

}  // namespace pictures
