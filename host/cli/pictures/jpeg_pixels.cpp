// A JPEG's pixels through libjpeg-turbo: grey stays grey, everything else comes out RGB (CMYK
// and YCCK as Adobe writes them, inverted, multiplied through their black). A warning about
// damaged data is a refusal: a picture with grey blocks where its data was is not a result.
#include <stdio.h>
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

}  // namespace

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
