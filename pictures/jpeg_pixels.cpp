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
    // After the size, as a refusal for the size says more. libjpeg's own checks would refuse
    // these tables too; the guard names what is wrong with them.
    if (!jpegTablesSafe(bytes, size, error)) return false;
    // What the decoder itself may hold (a progressive file keeps every coefficient): a few times
    // the pixels, so that a small file claiming a large picture is refused, not swapped in.
    d->mem->max_memory_to_use = long(std::min<uint64_t>(maxPictureBytes() * 3, 0x7FFFFFFF));
    jpeg_start_decompress(d);
    const size_t stride = size_t(d->output_width) * planes;
    out->width = int32_t(d->output_width);
    out->height = int32_t(d->output_height);
    out->planes = planes;
    out->pixels.resize(stride * d->output_height);
    JSAMPARRAY inkRow =
        inks ? (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, d->output_width * 4, 1)
             : nullptr;
    while (d->output_scanline < d->output_height) {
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

// As decodeWith: nothing here needs destroying when libjpeg jumps back. `*buffer` is libjpeg's.
bool encodeWith(jpeg_compress_struct* c, ErrorManager* e, const PictureView& p, const JpegDensity& density,
                const std::vector<uint8_t>& profile, unsigned char** buffer, unsigned long* length,
                std::string* error) {
    if (setjmp(e->jump))
        return fail(error, std::string("cannot encode the picture as JPEG (") + e->message + ")");
    jpeg_create_compress(c);
    jpeg_mem_dest(c, buffer, length);
    c->image_width = JDIMENSION(p.width);
    c->image_height = JDIMENSION(p.height);
    // Grey and alpha: the grey byte of each pair, copied row by row; RGB and alpha: libjpeg skips
    // the fourth byte itself.
    const bool greyAlpha = p.planes == 2;
    c->input_components = p.planes == 4 ? 4 : greyAlpha ? 1 : p.planes;
    c->in_color_space = p.planes == 4 ? JCS_EXT_RGBX : p.planes == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, 92, TRUE);
    for (int i = 0; i < c->num_components; ++i)
        c->comp_info[i].h_samp_factor = c->comp_info[i].v_samp_factor = 1;
    c->density_unit = density.units;
    c->X_density = density.x;
    c->Y_density = density.y;
    jpeg_start_compress(c, TRUE);
    if (!profile.empty()) jpeg_write_icc_profile(c, profile.data(), unsigned(profile.size()));
    JSAMPARRAY grey = greyAlpha ? (*c->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(c), JPOOL_IMAGE,
                                                          JDIMENSION(p.width), 1)
                                : nullptr;
    const size_t stride = size_t(p.width) * p.planes;
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(p.pixels + stride * c->next_scanline);
        if (greyAlpha) {
            for (int32_t x = 0; x < p.width; ++x) grey[0][x] = row[2 * x];
            row = grey[0];
        }
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

}  // namespace

bool encodeJpegPixels(const PictureView& picture, const JpegDensity& density,
                      const std::vector<uint8_t>& profile, std::vector<uint8_t>* out, std::string* error) {
    jpeg_compress_struct c;
    ErrorManager e;
    c.err = jpeg_std_error(&e.base);
    e.base.error_exit = stop;
    e.message[0] = 0;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    const bool ok = encodeWith(&c, &e, picture, density, profile, &buffer, &length, error);
    jpeg_destroy_compress(&c);
    if (ok) out->assign(buffer, buffer + length);
    free(buffer);
    return ok;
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
