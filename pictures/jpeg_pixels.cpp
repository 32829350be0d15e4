// A JPEG's pixels through libjpeg-turbo: grey stays grey, everything else comes out RGB (CMYK
// and YCCK as Adobe writes them, inverted, multiplied through their black). A warning about
// damaged data is a refusal: a picture with grey blocks where its data was is not a result.
// Writing goes through it too.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <csetjmp>

#include <jpeglib.h>
// After jpeglib.h, which it needs: the message codes.
#include <jerror.h>

#include "codecs.h"
#include "piece_input.h"

namespace pictures {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stop(j_common_ptr c) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(c->err);
    e->base.format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

// Level -1 is a warning about the data; extraneous bytes before a marker are common in
// cameras' files and lose nothing.
void warn(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code != JWRN_EXTRANEOUS_DATA) stop(c);
}

uint8_t multiply(uint8_t a, uint8_t b) {
    const unsigned t = unsigned(a) * b + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

// Only trivially destroyed state lives here: a failure jumps back out of libjpeg to setjmp.
bool decodeWith(jpeg_decompress_struct* d, ErrorManager* e, const uint8_t* bytes, size_t size, Picture* out,
                std::string* error) {
    if (setjmp(e->jump)) return fail(error, std::string("damaged JPEG (") + e->message + ")");
    jpeg_create_decompress(d);
    jpeg_mem_src(d, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(d, TRUE);
    const bool grey = d->num_components == 1;
    const bool inks = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
    d->out_color_space = grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    const int planes = grey ? 1 : 3;
    if (!checkPictureSize(Format::Jpeg, d->image_width, d->image_height, planes, UINT64_MAX, error))
        return false;
    // What the decoder itself may hold (a progressive file keeps every coefficient): a few times
    // the pixels, so that a small file claiming a large picture is refused, not swapped in.
    d->mem->max_memory_to_use = long(std::min<uint64_t>(maxPictureBytes() * 3, 0x7FFFFFFF));
    jpeg_start_decompress(d);
    const size_t stride = size_t(d->output_width) * planes;
    out->width = int32_t(d->output_width);
    out->height = int32_t(d->output_height);
    out->planes = planes;
    // Room set aside, but taken row by row as the data decodes: a header claims any size.
    out->pixels.reserve(stride * d->output_height);
    JSAMPARRAY inkRow =
        inks ? (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, d->output_width * 4, 1)
             : nullptr;
    while (d->output_scanline < d->output_height) {
        out->pixels.resize(stride * (d->output_scanline + 1));
        uint8_t* row = out->pixels.data() + stride * d->output_scanline;
        if (!inks) {
            JSAMPROW target = row;
            jpeg_read_scanlines(d, &target, 1);
            continue;
        }
        jpeg_read_scanlines(d, inkRow, 1);
        const uint8_t* cmyk = inkRow[0];
        for (JDIMENSION x = 0; x < d->output_width; ++x, cmyk += 4, row += 3)
            for (int i = 0; i < 3; ++i) row[i] = multiply(cmyk[i], cmyk[3]);
    }
    jpeg_finish_decompress(d);
    return true;
}

// CMYK as Adobe writes it (inverted) to RGB, each colour multiplied through the black.
void throughBlack(const uint8_t* cmyk, JDIMENSION width, uint8_t* rgb) {
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, rgb += 3)
        for (int i = 0; i < 3; ++i) rgb[i] = multiply(cmyk[i], cmyk[3]);
}

// libjpeg's input from a file read in pieces, each piece passed on as it is. At the end of the
// file it does what jpeg_mem_src does (a warning, which refuses the picture, and an end marker),
// so that both give one answer.
struct PieceSource {
    jpeg_source_mgr base;
    PieceInput* in;
};

const JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

void startPieces(j_decompress_ptr) {}
void endPieces(j_decompress_ptr) {}

boolean nextPiece(j_decompress_ptr d) {
    PieceSource* s = reinterpret_cast<PieceSource*>(d->src);
    const uint8_t* data = nullptr;
    const size_t got = s->in->piece(&data, size_t(1) << 16);
    if (got == 0) {
        WARNMS(d, JWRN_JPEG_EOF);
        s->base.next_input_byte = kEndMarker;
        s->base.bytes_in_buffer = 2;
        return TRUE;
    }
    s->base.next_input_byte = data;
    s->base.bytes_in_buffer = got;
    return TRUE;
}

void skipPieces(j_decompress_ptr d, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* s = d->src;
    while (count > long(s->bytes_in_buffer)) {
        count -= long(s->bytes_in_buffer);
        nextPiece(d);
    }
    s->next_input_byte += size_t(count);
    s->bytes_in_buffer -= size_t(count);
}

// The rows as libjpeg delivers them, one call at a time; as decodeWith, with its checks in the
// same order and the same words.
class JpegReader : public RowReader {
public:
    JpegReader() {
        d_.err = jpeg_std_error(&e_.base);
        e_.base.error_exit = stop;
        e_.base.emit_message = warn;
        e_.message[0] = 0;
    }
    ~JpegReader() override {
        if (created_) jpeg_destroy_decompress(&d_);
    }

    // From a file in memory (`bytes`), or else from `in`, which it takes.
    bool start(const uint8_t* bytes, size_t size, std::unique_ptr<PieceInput>* in, std::string* error) {
        if (setjmp(e_.jump)) return failed(error);
        created_ = true;
        jpeg_create_decompress(&d_);
        if (in) {
            in_ = std::move(*in);
            source_.in = in_.get();
            source_.base.init_source = startPieces;
            source_.base.fill_input_buffer = nextPiece;
            source_.base.skip_input_data = skipPieces;
            source_.base.resync_to_restart = jpeg_resync_to_restart;
            source_.base.term_source = endPieces;
            source_.base.next_input_byte = nullptr;
            source_.base.bytes_in_buffer = 0;
            d_.src = &source_.base;
        } else {
            jpeg_mem_src(&d_, bytes, static_cast<unsigned long>(size));
        }
        jpeg_read_header(&d_, TRUE);
        const bool grey = d_.num_components == 1;
        inks_ = d_.jpeg_color_space == JCS_CMYK || d_.jpeg_color_space == JCS_YCCK;
        d_.out_color_space = grey ? JCS_GRAYSCALE : inks_ ? JCS_CMYK : JCS_RGB;
        planes = grey ? 1 : 3;
        if (!checkPictureSize(Format::Jpeg, d_.image_width, d_.image_height, planes, UINT64_MAX, error))
            return false;
        d_.mem->max_memory_to_use = long(std::min<uint64_t>(maxPictureBytes() * 3, 0x7FFFFFFF));
        jpeg_start_decompress(&d_);
        width = int32_t(d_.output_width);
        height = int32_t(d_.output_height);
        if (inks_)
            inkRow_ = (*d_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d_), JPOOL_IMAGE,
                                              d_.output_width * 4, 1);
        return true;
    }

    bool next(uint8_t* row, std::string* error) override {
        if (setjmp(e_.jump)) return failed(error);
        if (d_.output_scanline >= d_.output_height) return fail(error, "damaged JPEG (no more rows)");
        if (!inks_) {
            JSAMPROW target = row;
            jpeg_read_scanlines(&d_, &target, 1);
        } else {
            jpeg_read_scanlines(&d_, inkRow_, 1);
            throughBlack(inkRow_[0], d_.output_width, row);
        }
        if (d_.output_scanline == d_.output_height) jpeg_finish_decompress(&d_);
        return true;
    }

private:
    // A file that cannot be read the second time says so, not that it ends early.
    bool failed(std::string* error) {
        if (in_ && in_->failed()) return fail(error, in_->error());
        return fail(error, std::string("damaged JPEG (") + e_.message + ")");
    }

    jpeg_decompress_struct d_;
    ErrorManager e_;
    std::unique_ptr<PieceInput> in_;
    PieceSource source_ = {};
    bool created_ = false, inks_ = false;
    JSAMPARRAY inkRow_ = nullptr;
};

// libjpeg's output in blocks of 64 KiB, each handed to the sink once full.
struct Destination {
    jpeg_destination_mgr base;
    ByteSink sink;
    std::string sinkError;  // why the sink refused, when it did
    uint8_t block[65536];
};

void startBlock(j_compress_ptr c) {
    Destination* d = reinterpret_cast<Destination*>(c->dest);
    d->base.next_output_byte = d->block;
    d->base.free_in_buffer = sizeof d->block;
}

boolean passBlock(j_compress_ptr c) {
    Destination* d = reinterpret_cast<Destination*>(c->dest);
    if (!d->sink(d->block, sizeof d->block, &d->sinkError)) ERREXIT(c, JERR_FILE_WRITE);
    startBlock(c);
    return TRUE;
}

void passLastBlock(j_compress_ptr c) {
    Destination* d = reinterpret_cast<Destination*>(c->dest);
    if (!d->sink(d->block, sizeof d->block - d->base.free_in_buffer, &d->sinkError))
        ERREXIT(c, JERR_FILE_WRITE);
}

// Each call that enters libjpeg sets its own return point; only trivially destroyed state lives
// in those frames.
class JpegWriter : public RowWriter {
public:
    JpegWriter() : dest_() {
        c_.err = jpeg_std_error(&e_.base);
        e_.base.error_exit = stop;
        e_.message[0] = 0;
    }
    ~JpegWriter() override {
        if (created_) jpeg_destroy_compress(&c_);
    }

    bool start(int32_t width, int32_t height, int32_t planes, const JpegDensity& density,
               const std::vector<uint8_t>& profile, ByteSink sink, std::string* error) {
        if (setjmp(e_.jump)) return failed(error);
        created_ = true;
        jpeg_create_compress(&c_);
        dest_.sink = std::move(sink);
        dest_.base.init_destination = startBlock;
        dest_.base.empty_output_buffer = passBlock;
        dest_.base.term_destination = passLastBlock;
        c_.dest = &dest_.base;
        width_ = width;
        planes_ = planes;
        c_.image_width = JDIMENSION(width);
        c_.image_height = JDIMENSION(height);
        // Grey and alpha: the grey byte of each pair, copied row by row; RGB and alpha: libjpeg
        // skips the fourth byte itself.
        c_.input_components = planes == 4 ? 4 : planes == 2 ? 1 : planes;
        c_.in_color_space = planes == 4 ? JCS_EXT_RGBX : planes == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&c_);
        jpeg_set_quality(&c_, 92, TRUE);
        for (int i = 0; i < c_.num_components; ++i)
            c_.comp_info[i].h_samp_factor = c_.comp_info[i].v_samp_factor = 1;
        c_.density_unit = density.units;
        c_.X_density = density.x;
        c_.Y_density = density.y;
        jpeg_start_compress(&c_, TRUE);
        if (!profile.empty()) jpeg_write_icc_profile(&c_, profile.data(), unsigned(profile.size()));
        if (planes == 2)
            grey_ = (*c_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&c_), JPOOL_IMAGE,
                                            JDIMENSION(width), 1);
        return true;
    }

    bool put(const uint8_t* pixels, std::string* error) override {
        if (setjmp(e_.jump)) return failed(error);
        if (c_.next_scanline >= c_.image_height) return fail(error, "more rows than the picture has");
        JSAMPROW row = const_cast<JSAMPROW>(pixels);
        if (planes_ == 2) {
            for (int32_t x = 0; x < width_; ++x) grey_[0][x] = pixels[2 * x];
            row = grey_[0];
        }
        jpeg_write_scanlines(&c_, &row, 1);
        return true;
    }

    bool finish(std::string* error) override {
        if (setjmp(e_.jump)) return failed(error);
        if (c_.next_scanline != c_.image_height) return fail(error, "fewer rows than the picture has");
        jpeg_finish_compress(&c_);
        return true;
    }

private:
    bool failed(std::string* error) {
        if (!dest_.sinkError.empty()) return fail(error, dest_.sinkError);
        return fail(error, std::string("cannot encode the picture as JPEG (") + e_.message + ")");
    }

    jpeg_compress_struct c_;
    ErrorManager e_;
    Destination dest_;
    bool created_ = false;
    JSAMPARRAY grey_ = nullptr;
    int32_t width_ = 0, planes_ = 0;
};

}  // namespace

std::unique_ptr<RowWriter> openJpegWriter(int32_t width, int32_t height, int32_t planes,
                                          const JpegDensity& density, const std::vector<uint8_t>& profile,
                                          ByteSink sink, std::string* error) {
    std::unique_ptr<JpegWriter> writer(new JpegWriter);
    if (!writer->start(width, height, planes, density, profile, std::move(sink), error)) return nullptr;
    return writer;
}

bool encodeJpegPixels(const PictureView& p, const JpegDensity& density, const std::vector<uint8_t>& profile,
                      std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    ByteSink keep = [out](const uint8_t* data, size_t size, std::string*) {
        out->insert(out->end(), data, data + size);
        return true;
    };
    std::unique_ptr<RowWriter> writer =
        openJpegWriter(p.width, p.height, p.planes, density, profile, keep, error);
    bool ok = writer != nullptr;
    const size_t stride = size_t(p.width) * p.planes;
    for (int32_t y = 0; ok && y < p.height; ++y) ok = writer->put(p.pixels + stride * y, error);
    ok = ok && writer->finish(error);
    if (!ok) out->clear();
    return ok;
}

std::unique_ptr<RowReader> openJpegPixels(const uint8_t* bytes, size_t size, std::string* error) {
    std::unique_ptr<JpegReader> reader(new JpegReader);
    if (!reader->start(bytes, size, nullptr, error)) return nullptr;
    return reader;
}

std::unique_ptr<RowReader> openJpegPixelsOver(std::unique_ptr<PieceInput>* input, std::string* error) {
    std::unique_ptr<JpegReader> reader(new JpegReader);
    if (!reader->start(nullptr, 0, input, error)) return nullptr;
    return reader;
}

bool decodeJpegPixels(const uint8_t* bytes, size_t size, Picture* out, std::string* error) {
    jpeg_decompress_struct d;
    ErrorManager e;
    d.err = jpeg_std_error(&e.base);
    e.base.error_exit = stop;
    e.base.emit_message = warn;
    e.message[0] = 0;
    const bool ok = decodeWith(&d, &e, bytes, size, out, error);
    jpeg_destroy_decompress(&d);
    if (!ok) *out = Picture();
    return ok;
}

}  // namespace pictures
