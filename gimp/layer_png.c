/*
 * Copies pixels between a GIMP drawable and an 8-bit PNG file through a strip one tile high, so
 * the row buffers grow with the layer's width and not its height. Writing takes the whole
 * drawable; reading decodes a picture of the full layer but stores only the asked rectangle in the
 * shadow buffer. Babl format and PNG colour type both follow from the one channel count, which
 * keeps row sizes in step. A libpng error jumps back to the setjmp of the running function, which
 * then cleans up and turns the kept message into a GError.
 */
#include "layer_png.h"

#include <png.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <glib/gstdio.h>

static GQuark layer_png_quark(void) { return g_quark_from_static_string("velloway-layer-png"); }

int layer_channels(gint32 drawable) {
    // Whatever is not grey counts as three colours, so indexed drawables have to be kept out
    // beforehand; module_image_types offers only RGB and GRAY types. A grey layer with alpha gives
    // 1 + 1 = 2.
    const int colour = gimp_drawable_is_gray(drawable) ? 1 : 3;
    return colour + (gimp_drawable_has_alpha(drawable) ? 1 : 0);
}

static const Babl* format_of(gint32 drawable) {
    static const char* const names[] = {"", "Y' u8", "Y'A u8", "R'G'B' u8", "R'G'B'A u8"};
    // The drawable's own colour space: no conversion of its values on the way.
    return babl_format_with_space(names[layer_channels(drawable)], gimp_drawable_get_format(drawable));
}

static int png_colour_type(int channels) {
    static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                PNG_COLOR_TYPE_RGB_ALPHA};
    return types[channels];
}

typedef struct {
    char message[256];
} PngFailure;

static void on_png_error(png_structp png, png_const_charp text) {
    PngFailure* failure = png_get_error_ptr(png);
    g_strlcpy(failure->message, text, sizeof failure->message);
    // libpng requires that its error handler does not return, so control goes back to the setjmp;
    // the text is copied first because it is reported after the png struct is destroyed.
    png_longjmp(png, 1);
}

static void on_png_warning(png_structp png, png_const_charp text) { (void)png, (void)text; }

gboolean layer_png_write(gint32 drawable, const char* path, StripProgressFn progress, void* data,
                         GError** error) {
    const int width = gimp_drawable_width(drawable), height = gimp_drawable_height(drawable);
    const int channels = layer_channels(drawable);
    const int strip = (int)gimp_tile_height();
    FILE* file = g_fopen(path, "wb");
    if (file == NULL) {
        g_set_error(error, layer_png_quark(), 0, "cannot write %s: %s", path, g_strerror(errno));
        return FALSE;
    }
    PngFailure failure = {""};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const size_t stride = (size_t)width * (size_t)channels;
    guchar* rows = g_try_malloc(stride * (size_t)strip);
    // The resources are taken before setjmp and not reassigned after it, so the clean-up can rely
    // on them after a jump; ok is set again later, hence volatile.
    volatile gboolean ok = png != NULL && info != NULL && rows != NULL;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        // Read once by velloway-host and thrown away: speed before size.
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, png_colour_type(channels),
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const Babl* format = format_of(drawable);
        for (int y = 0; y < height; y += strip) {
            // The last strip may be short: 150 rows in strips of 64 go as 64, 64 and 22.
            const int count = MIN(strip, height - y);
            gegl_buffer_get(buffer, GEGL_RECTANGLE(0, y, width, count), 1.0, format, rows, (gint)stride,
                            GEGL_ABYSS_NONE);
            for (int r = 0; r < count; ++r) png_write_row(png, rows + (size_t)r * stride);
            if (progress != NULL) progress((double)(y + count) / height, data);
        }
        png_write_end(png, NULL);
    } else if (ok) {
        // Reached through a libpng error. A failed allocation of rows skips both branches and,
        // with no message stored, is reported as out of memory.
        ok = FALSE;
    }
    png_destroy_write_struct(&png, &info);
    g_free(rows);
    g_object_unref(buffer);
    // fclose writes out what stdio still buffers, so a full disk may show only here. It stands
    // first in the condition to run on every path; the ok test keeps an earlier libpng message
    // from being overwritten.
    if (fclose(file) != 0 && ok) {
        ok = FALSE;
        g_strlcpy(failure.message, g_strerror(errno), sizeof failure.message);
    }
    if (!ok)
        g_set_error(error, layer_png_quark(), 0, "cannot write %s: %s", path,
                    failure.message[0] != '\0' ? failure.message : "out of memory");
    return ok;
}

gboolean layer_png_read_into_shadow(gint32 drawable, const char* path, int x, int y, int width, int height,
                                    StripProgressFn progress, void* data, GError** error) {
    const int layer_width = gimp_drawable_width(drawable), layer_height = gimp_drawable_height(drawable);
    const int channels = layer_channels(drawable);
    const int strip = (int)gimp_tile_height();
    FILE* file = g_fopen(path, "rb");
    if (file == NULL) {
        g_set_error(error, layer_png_quark(), 0, "velloway-host wrote no %s: %s", path, g_strerror(errno));
        return FALSE;
    }
    PngFailure failure = {""};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, on_png_error, on_png_warning);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    const size_t stride = (size_t)layer_width * (size_t)channels;
    guchar* row = g_try_malloc(stride);
    guchar* strip_rows = g_try_malloc((size_t)width * (size_t)channels * (size_t)strip);
    volatile gboolean ok = png != NULL && info != NULL && row != NULL && strip_rows != NULL;
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        const int picture_channels = png_get_channels(png, info);
        // Checked before any row is read: a wider picture or one with more channels would make
        // png_read_row write past the end of row.
        if ((int)png_get_image_width(png, info) != layer_width ||
            (int)png_get_image_height(png, info) != layer_height || png_get_bit_depth(png, info) != 8 ||
            png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || picture_channels != channels ||
            png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
            g_snprintf(failure.message, sizeof failure.message,
                       "velloway-host wrote a %ux%u picture of %d channels for a %dx%d layer of %d",
                       png_get_image_width(png, info), png_get_image_height(png, info), picture_channels,
                       layer_width, layer_height, channels);
            png_longjmp(png, 1);
        }
        const Babl* format = format_of(drawable);
        const size_t part = (size_t)width * (size_t)channels;
        // PNG rows come only in order, so those above the rectangle are decoded and dropped; those
        // below it are not read at all.
        for (int r = 0; r < y; ++r) png_read_row(png, row, NULL);
        for (int done = 0; done < height; done += strip) {
            const int count = MIN(strip, height - done);
            for (int r = 0; r < count; ++r) {
                png_read_row(png, row, NULL);
                // With x = 10, width = 20 and 4 channels, 80 bytes are taken from byte 40 of the
                // row and packed without gaps, as the row stride given to GEGL below expects.
                memcpy(strip_rows + (size_t)r * part, row + (size_t)x * (size_t)channels, part);
            }
            gegl_buffer_set(shadow, GEGL_RECTANGLE(x, y + done, width, count), 0, format, strip_rows,
                            (gint)part);
            if (progress != NULL) progress((double)(done + count) / height, data);
        }
    } else if (ok) {
        ok = FALSE;
    }
    png_destroy_read_struct(&png, &info, NULL);
    g_free(row);
    g_free(strip_rows);
    // Hands cached tile changes to GIMP before the buffer is let go. This also runs after a
    // failure, so strips stored before an error can remain in the shadow buffer.
    gegl_buffer_flush(shadow);
    g_object_unref(shadow);
    fclose(file);
    if (!ok)
        g_set_error(error, layer_png_quark(), 0, "cannot read velloway-host's picture: %s",
                    failure.message[0] != '\0' ? failure.message : "out of memory");
    return ok;
}
