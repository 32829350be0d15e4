// A drawable's pixels to and from PNG files, a strip of rows at a time: velloway-host streams a
// PNG through its run row by row, so neither side holds a whole copy of a large layer.
#pragma once

#include <glib.h>
#include <libgimp/gimp.h>

typedef void (*StripProgressFn)(double fraction, void* data);

// 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha, as the drawable is handed.
int layer_channels(gint32 drawable);
// The whole drawable, 8 bits a channel, in its own colour space.
gboolean layer_png_write(gint32 drawable, const char* path, StripProgressFn progress, void* data,
                         GError** error);
// Rows y..y+height, columns x..x+width, of `path` (a picture of the drawable's size and channels)
// into the drawable's shadow buffer.
gboolean layer_png_read_into_shadow(gint32 drawable, const char* path, int x, int y, int width, int height,
                                    StripProgressFn progress, void* data, GError** error);
