#include "picture_source.h"

#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "codecs.h"
#include "piece_input.h"

namespace pictures {

bool PictureSource::next(uint8_t* row) {
    if (failed()) return false;
    if (rowsRead_ >= height_) {
        failure_ = "every row of the picture has been read";
        return false;
    }
    std::string why;
    if (!nextRow(row, &why)) {
        failure_ = why.empty() ? "the picture's data ends early" : why;
        return false;
    }
    ++rowsRead_;
    return true;
}

namespace {

// The rows of a format read row by row, over bytes it may own.
class DecodedRows : public PictureSource {
public:
    DecodedRows(std::unique_ptr<RowReader> reader, const PictureInfo& info, std::vector<uint8_t> owned)
        : owned_(std::move(owned)), reader_(std::move(reader)) {
        width_ = reader_->width;
        height_ = reader_->height;
        planes_ = reader_->planes;
        info_ = info;
        decodesRows_ = true;
    }

private:
    bool nextRow(uint8_t* row, std::string* error) override { return reader_->next(row, error); }

    std::vector<uint8_t> owned_;  // before the reader that reads from it
    std::unique_ptr<RowReader> reader_;
};

// A picture decoded whole, handed out row by row.
class WholePicture : public PictureSource {
public:
    WholePicture(Picture picture, const PictureInfo& info) : picture_(std::move(picture)) {
        width_ = picture_.width;
        height_ = picture_.height;
        planes_ = picture_.planes;
        info_ = info;
    }

private:
    bool nextRow(uint8_t* row, std::string*) override {
        memcpy(row, picture_.pixels.data() + size_t(rowsRead()) * rowBytes(), rowBytes());
        if (rowsRead() + 1 == height_) std::vector<uint8_t>().swap(picture_.pixels);
        return true;
    }

    Picture picture_;
};

std::unique_ptr<PictureSource> openOver(const uint8_t* bytes, size_t size, std::vector<uint8_t> owned,
                                        std::string* error) {
    PictureInfo info;
    std::unique_ptr<RowReader> reader = openRowReader(bytes, size, &info, error);
    if (reader) return std::make_unique<DecodedRows>(std::move(reader), info, std::move(owned));
    if (!error->empty()) return nullptr;
    Picture picture;
    if (!decodePicture(bytes, size, &picture, &info, error)) return nullptr;
    return std::make_unique<WholePicture>(std::move(picture), info);
}

}  // namespace

std::unique_ptr<PictureSource> openPictureSource(const uint8_t* bytes, size_t size, std::string* error) {
    error->clear();
    return openOver(bytes, size, {}, error);
}

std::unique_ptr<PictureSource> openPictureSource(ByteReader read, uint64_t limit, std::string* error) {
    error->clear();
    if (!read) return fail(error, "there is nothing to read the file's bytes from"), nullptr;
    // The readers take their file's bytes in one piece; it grows as the pieces come, by doubling,
    // so that it is cleared once per growth rather than once per piece, and never beyond one
    // byte over the limit (the byte that tells a file over it).
    std::vector<uint8_t> bytes;
    const uint64_t most = limit == UINT64_MAX ? limit : limit + 1;
    size_t used = 0;
    for (;;) {
        if (used > limit) return fail(error, "the file is over " + grouped(limit) + " bytes"), nullptr;
        const size_t want = size_t(std::min<uint64_t>(size_t(1) << 20, most - used));
        if (bytes.size() - used < want)
            bytes.resize(size_t(std::min<uint64_t>(most, std::max(bytes.size() * 2, used + want))));
        size_t got = 0;
        if (!read(bytes.data() + used, want, &got, error)) return nullptr;
        if (got == 0) break;
        used += got < want ? got : want;
    }
    bytes.resize(used);
    if (bytes.size() > limit) return fail(error, "the file is over " + grouped(limit) + " bytes"), nullptr;
    bytes.shrink_to_fit();
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    return openOver(data, size, std::move(bytes), error);
}

std::unique_ptr<PictureSource> openPictureSource(ByteReader read, ByteRewind rewind, uint64_t limit,
                                                 std::string* error) {
    error->clear();
    if (!read) return fail(error, "there is nothing to read the file's bytes from"), nullptr;
    std::unique_ptr<PieceInput> in(new PieceInput(std::move(read), std::move(rewind), limit));
    // The longest signature any format is told by.
    std::vector<uint8_t> bytes(18);
    bytes.resize(in->read(bytes.data(), bytes.size()));
    if (in->failed()) return fail(error, in->error()), nullptr;
    // The formats decoded as rows are asked for are read twice: the first read checks the whole
    // file, so that its faults and what it holds besides pixels are known before the first row.
    const Codec* codec = nullptr;
    for (const Codec& each : kCodecs)
        if (!codec && each.recognises(bytes.data(), bytes.size())) codec = &each;
    if (codec && codec->openRowsOver) {
        if (!in->rewind()) return fail(error, in->error()), nullptr;
        PictureInfo info;
        info.format = codec->format;
        std::unique_ptr<RowReader> reader = codec->openRowsOver(&in, &info, error);
        if (reader) return std::make_unique<DecodedRows>(std::move(reader), info, std::vector<uint8_t>());
        if (!error->empty()) return nullptr;
        // Decoded whole: the file once more, gathered.
        if (!in->rewind()) return fail(error, in->error()), nullptr;
        bytes.clear();
    }
    // Gathered as the pieces come, growing by doubling.
    for (;;) {
        const size_t used = bytes.size();
        const uint64_t most = limit == UINT64_MAX ? limit : limit + 1;  // the byte that tells a file over it
        bytes.resize(size_t(std::min<uint64_t>(most, std::max(used * 2, used + (size_t(1) << 16)))));
        const size_t got = in->read(bytes.data() + used, bytes.size() - used);
        bytes.resize(used + got);
        if (in->failed()) return fail(error, in->error()), nullptr;
        if (in->ended()) break;
    }
    in.reset();
    bytes.shrink_to_fit();
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    return openOver(data, size, std::move(bytes), error);
}

bool readWhole(PictureSource* source, Picture* out, std::string* error) {
    *out = Picture();
    out->width = source->width();
    out->height = source->height();
    out->planes = source->planes();
    // Memory is taken as rows come, not as the header claims: a file that ends early has held
    // only what its rows filled.
    const size_t row = source->rowBytes(), whole = row * size_t(source->height());
    for (int32_t y = 0; y < source->height(); ++y) {
        const size_t end = row * size_t(y + 1);
        if (end > out->pixels.capacity())
            out->pixels.reserve(std::min(whole, std::max(end, out->pixels.capacity() * 2)));
        out->pixels.resize(end);
        if (!source->next(out->pixels.data() + end - row)) {
            *out = Picture();
            return fail(error, source->failure());
        }
    }
    return true;
}

}  // namespace pictures
