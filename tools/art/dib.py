"""Device-independent bitmaps: the 40-byte information header, colour tables, row packing and
the .bmp file that windres takes for a BITMAP resource (it drops the 14-byte file header)."""

import struct
from dataclasses import dataclass

from PIL import Image

import rle

BI_RGB = 0
BI_RLE8 = 1
BI_RLE4 = 2

INFO_HEADER_SIZE = 40
FILE_HEADER_SIZE = 14


@dataclass(frozen=True)
class Picture:
    """A raster ready to be stored: palette indices in an "L" image (or colours in an "RGB" image
    for 24 bits per pixel), its colour table, depth and compression."""

    pixels: Image.Image
    palette: tuple  # (r, g, b) entries; empty for 24 bits per pixel
    bits: int
    compression: int

    def __post_init__(self):
        expected_mode = "RGB" if self.bits == 24 else "L"
        if self.pixels.mode != expected_mode:
            raise ValueError(f"{self.bits}-bit picture needs an {expected_mode} raster")
        if self.bits != 24:
            if len(self.palette) != 1 << self.bits:
                raise ValueError(f"{self.bits}-bit picture needs {1 << self.bits} colours")
            if max(self.pixels.getdata()) >= len(self.palette):
                raise ValueError("pixel index beyond the colour table")
        allowed = {4: (BI_RGB, BI_RLE4), 8: (BI_RGB, BI_RLE8), 24: (BI_RGB,)}[self.bits]
        if self.compression not in allowed:
            raise ValueError(f"compression {self.compression} does not fit {self.bits} bits")

    @property
    def width(self):
        return self.pixels.width

    @property
    def height(self):
        return self.pixels.height

    def index_rows(self):
        """Rows of palette indices, top row first."""
        data = self.pixels.tobytes()
        return [data[y * self.width:(y + 1) * self.width] for y in range(self.height)]


def info_header(width, height, bits, compression, image_size, colours):
    return struct.pack("<IiiHHIIiiII", INFO_HEADER_SIZE, width, height, 1, bits, compression,
                       image_size, 0, 0, colours, 0)


def colour_table(palette):
    return b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in palette)


def row_stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pack_row(indices, bits):
    """One row of 4- or 8-bit indices or 24-bit colours, padded to a 32-bit boundary."""
    if bits == 8:
        packed = bytes(indices)
    elif bits == 4:
        padded = bytes(indices) + (b"\0" if len(indices) % 2 else b"")
        packed = bytes((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    elif bits == 24:
        packed = b"".join(bytes((b, g, r)) for r, g, b in indices)
    else:
        raise ValueError(f"no packing for {bits} bits")
    pad = row_stride(len(indices), bits) - len(packed)
    return packed + b"\0" * pad


def image_bytes(picture):
    """The pixel array as stored: bottom row first, uncompressed or run-length encoded."""
    if picture.compression == BI_RLE8:
        return rle.encode_rle8(picture.index_rows())
    if picture.compression == BI_RLE4:
        return rle.encode_rle4(picture.index_rows())
    if picture.bits == 24:
        colours = list(picture.pixels.getdata())
        rows = [colours[y * picture.width:(y + 1) * picture.width] for y in range(picture.height)]
    else:
        rows = picture.index_rows()
    return b"".join(pack_row(row, picture.bits) for row in reversed(rows))


def dib(picture):
    """Information header, colour table and pixels: the bytes of a BITMAP resource."""
    pixels = image_bytes(picture)
    header = info_header(picture.width, picture.height, picture.bits, picture.compression,
                         len(pixels), len(picture.palette))
    return header + colour_table(picture.palette) + pixels


def bmp_file(picture):
    body = dib(picture)
    offset = FILE_HEADER_SIZE + INFO_HEADER_SIZE + 4 * len(picture.palette)
    return struct.pack("<2sIHHI", b"BM", FILE_HEADER_SIZE + len(body), 0, 0, offset) + body
