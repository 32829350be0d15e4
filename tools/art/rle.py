"""Run-length encoding of 8- and 4-bit bitmaps (BI_RLE8, BI_RLE4).

Rows go bottom first. Stretches of three or more equal pixels become encoded runs (count,
value); everything else goes out in absolute mode (0, count, pixels, padded to a 16-bit word).
Absolute mode needs at least three pixels, so shorter leftovers become encoded runs of one or
two pixels. Every row but the last ends with end-of-line (0, 0); the last ends with
end-of-bitmap (0, 1). No deltas: every pixel is written.

In BI_RLE4 absolute runs are kept to an even number of pixels, so that every byte holds two
pixels of the run; an odd pixel left over goes out as an encoded run of one. Some decoders
(Pillow's among them) lose the last pixel of an odd absolute run, and this form avoids it
without costing more than a byte now and then."""

END_OF_LINE = b"\0\0"
END_OF_BITMAP = b"\0\1"
MAX_RUN = 255
MIN_ABSOLUTE = 3


def _stretches(row):
    """(value, length) of each stretch of equal pixels, left to right."""
    out = []
    for value in row:
        if out and out[-1][0] == value:
            out[-1][1] += 1
        else:
            out.append([value, 1])
    return out


def _word_pad(byte_count):
    return b"\0" if byte_count % 2 else b""


def _rle8_literal(pixels):
    out = bytearray()
    while pixels:
        chunk, pixels = pixels[:MAX_RUN], pixels[MAX_RUN:]
        if len(chunk) >= MIN_ABSOLUTE:
            out += bytes((0, len(chunk))) + chunk + _word_pad(len(chunk))
        else:
            for value in chunk:
                out += bytes((1, value))
    return out


def _rle4_literal(pixels):
    out = bytearray()
    while len(pixels) >= 4:
        count = min(len(pixels) // 2 * 2, MAX_RUN - 1)
        chunk, pixels = pixels[:count], pixels[count:]
        packed = bytes((chunk[i] << 4) | chunk[i + 1] for i in range(0, count, 2))
        out += bytes((0, count)) + packed + _word_pad(len(packed))
    while len(pixels) >= 2:
        out += bytes((2, (pixels[0] << 4) | pixels[1]))
        pixels = pixels[2:]
    if pixels:
        out += bytes((1, pixels[0] << 4))
    return out


def _encode(rows, run_byte, literal, limit):
    out = bytearray()
    for number, row in enumerate(reversed(rows)):
        if any(value > limit for value in row):
            raise ValueError(f"pixel index above {limit}")
        pending = bytearray()
        for value, length in _stretches(row):
            if length >= MIN_ABSOLUTE:
                out += literal(bytes(pending))
                pending.clear()
                while length:
                    count = min(length, MAX_RUN)
                    out += bytes((count, run_byte(value)))
                    length -= count
            else:
                pending += bytes((value,)) * length
        out += literal(bytes(pending))
        out += END_OF_BITMAP if number == len(rows) - 1 else END_OF_LINE
    return bytes(out)


def encode_rle8(rows):
    """Rows of 8-bit indices, top row first, as BI_RLE8 data."""
    return _encode(rows, lambda value: value, _rle8_literal, 255)


def encode_rle4(rows):
    """Rows of 4-bit indices, top row first, as BI_RLE4 data."""
    return _encode(rows, lambda value: (value << 4) | value, _rle4_literal, 15)
