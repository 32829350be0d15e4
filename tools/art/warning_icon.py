"""The icon group of the error dialogs: a yellow warning triangle with a black exclamation mark,
transparent outside the triangle, as a 4-bit and an 8-bit 32 x 32 image in one .ico file (windres
makes the icon group and one icon resource per image from it)."""

import struct

from PIL import Image, ImageDraw

import dib
import palettes

SIZE = 32
YELLOW = (255, 204, 0)
_SUPERSAMPLE = 16

# In pixels of the 32 x 32 image.
_OUTER = [(16.0, 1.0), (31.5, 29.5), (0.5, 29.5)]
_INNER = [(16.0, 5.2), (27.9, 27.2), (4.1, 27.2)]
_BAR = [(14.4, 10.5), (17.6, 10.5), (16.7, 20.5), (15.3, 20.5)]
_DOT = (16.0, 23.8, 1.7)  # centre x, centre y, radius


def _draw(layer_points, circle=None):
    """Coverage 0..255 of the given polygons (and circle), averaged down from a finer grid."""
    s = _SUPERSAMPLE
    big = Image.new("L", (SIZE * s, SIZE * s), 0)
    draw = ImageDraw.Draw(big)
    for points in layer_points:
        draw.polygon([(x * s, y * s) for x, y in points], fill=255)
    if circle:
        x, y, r = circle
        draw.ellipse([(x - r) * s, (y - r) * s, (x + r) * s, (y + r) * s], fill=255)
    return big.resize((SIZE, SIZE), Image.BOX)


def rasters():
    """(shape, yellowness): coverage of the whole triangle, outline included, and how much of
    each pixel is yellow (the inner triangle less the exclamation mark)."""
    shape = _draw([_OUTER])
    inner = _draw([_INNER])
    mark = _draw([_BAR], _DOT)
    yellowness = Image.new("L", (SIZE, SIZE))
    yellowness.putdata([max(0, i - m) for i, m in zip(inner.getdata(), mark.getdata())])
    return shape, yellowness


def opaque_mask(shape):
    """True where the pixel belongs to the icon: at least half of it inside the triangle."""
    return [c >= 128 for c in shape.getdata()]


def image(bits):
    """(indices, opaque, palette): the pixels as colour-table indices, whether each belongs
    to the icon, and the colour table; rows from the top."""
    entries = 1 << bits
    last = entries - 1
    shape, yellowness = rasters()
    opaque = opaque_mask(shape)
    indices = [(y * last + 127) // 255 if inside else 0
               for y, inside in zip(yellowness.getdata(), opaque)]
    return indices, opaque, palettes.ramp(palettes.BLACK, YELLOW, entries)


def _rows(values):
    return [values[y * SIZE:(y + 1) * SIZE] for y in range(SIZE)]


def _and_row(opaque_row):
    bits = 0
    for inside in opaque_row:
        bits = (bits << 1) | (0 if inside else 1)
    return struct.pack(">I", bits)  # 32 pixels, left pixel in the top bit


def icon_image(bits):
    """One icon image as stored in an RT_ICON resource: the information header (height doubled
    for the colour and mask planes), colour table, colour pixels, then the mask (1 where
    transparent); both bottom row first. Transparent pixels are index 0, black, as the mask
    needs."""
    indices, opaque, palette = image(bits)
    colour = b"".join(dib.pack_row(row, bits) for row in reversed(_rows(indices)))
    mask = b"".join(_and_row(row) for row in reversed(_rows(opaque)))
    header = dib.info_header(SIZE, SIZE * 2, bits, dib.BI_RGB, len(colour) + len(mask),
                             len(palette))
    return header + dib.colour_table(palette) + colour + mask


def ico_file():
    images = [(icon_image(4), 16, 4), (icon_image(8), 0, 8)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for data, colour_count, bits in images:
        out += struct.pack("<BBBBHHII", SIZE, SIZE, colour_count, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for data, _, _ in images)


def preview(bits):
    """The image over a grey checkerboard, which shows wherever the mask makes it transparent."""
    indices, opaque, palette = image(bits)
    out = Image.new("RGB", (SIZE, SIZE))
    board = [(200, 200, 200) if (x + y) % 2 else (240, 240, 240)
             for y in range(SIZE) for x in range(SIZE)]
    out.putdata([palette[i] if inside else square
                 for i, inside, square in zip(indices, opaque, board)])
    return out
