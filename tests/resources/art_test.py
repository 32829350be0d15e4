#!/usr/bin/python3
"""The artwork: the committed files are exactly what tools/art draws, run after run, and an
independent decoder (Pillow's) reads every bitmap and icon back to the raster that was meant,
including the run-length encodings the tool writes itself."""

import io
import random
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "art"
ART = ROOT / "resources" / "art"
sys.path.insert(0, str(TOOL))

from PIL import Image  # noqa: E402

import catalogue  # noqa: E402
import dib  # noqa: E402
import lettering  # noqa: E402
import warning_icon  # noqa: E402


def draw_into(folder):
    subprocess.run([sys.executable, str(TOOL / "make_art.py"), str(folder)], check=True,
                   env={"PYTHONDONTWRITEBYTECODE": "1"})
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}


def colours(picture):
    """The intended raster as (r, g, b) pixels, top row first."""
    if picture.bits == 24:
        return list(picture.pixels.getdata())
    return [picture.palette[i] for i in picture.pixels.getdata()]


def decoded(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def pixel_differences(got, want, width):
    """None when the pixel lists agree, else where and how they first part. (A plain list
    comparison would have unittest diff thousands of pixels, which takes minutes.)"""
    got, want = list(got), list(want)
    if len(got) != len(want):
        return f"{len(got)} pixels instead of {len(want)}"
    wrong = [k for k, (g, w) in enumerate(zip(got, want)) if g != w]
    if not wrong:
        return None
    k = wrong[0]
    return (f"{len(wrong)} pixels differ, the first at x={k % width}, y={k // width}: "
            f"{got[k]} instead of {want[k]}")


def stored_colour_table(data, entries):
    at = dib.FILE_HEADER_SIZE + dib.INFO_HEADER_SIZE
    return [(r, g, b) for b, g, r, _ in struct.iter_unpack("BBBB", data[at:at + 4 * entries])]


def rle_rule_breaks(stream, width, height, bits):
    """Where a BI_RLE4/BI_RLE8 stream leaves the form our encoder writes: every row exactly
    width pixels, ended by end-of-line, the last by end-of-bitmap and nothing after it; no
    deltas; absolute runs of three pixels or more (even counts in 4 bits) padded to a 16-bit
    word. An absolute count of 1 or 2 would be read as end-of-bitmap or a delta instead."""
    breaks, pos, row, x = [], 0, 0, 0
    while pos + 1 < len(stream):
        count, value = stream[pos], stream[pos + 1]
        pos += 2
        if count:
            x += count
        elif value == 0:  # end of line
            if x != width:
                breaks.append(f"row {row} holds {x} pixels")
            row, x = row + 1, 0
        elif value == 1:  # end of bitmap
            if x != width:
                breaks.append(f"row {row} holds {x} pixels")
            if row != height - 1 or pos != len(stream):
                breaks.append(f"end of bitmap in row {row} at byte {pos - 2}")
            return breaks
        elif value == 2:
            breaks.append("delta")
            pos += 2
        else:
            size = (value + 1) // 2 if bits == 4 else value
            if bits == 4 and value % 2:
                breaks.append(f"odd absolute run of {value}")
            pos += size + size % 2
            x += value
    breaks.append("no end of bitmap")
    return breaks


class CommittedArt(unittest.TestCase):
    def test_the_tool_draws_the_committed_files_byte_for_byte_every_run(self):
        committed = {p.name: p.read_bytes() for p in sorted(ART.iterdir())}
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            once, again = draw_into(first), draw_into(second)
        self.assertEqual(sorted(once), sorted(committed))
        for name in committed:
            with self.subTest(name):
                self.assertEqual(once[name], again[name], "two runs differ")
                self.assertEqual(once[name], committed[name],
                                 "regenerate with tools/art/make_art.py resources/art")

    def test_pillow_reads_every_bitmap_back_as_drawn(self):
        for stem, picture in catalogue.pictures().items():
            with self.subTest(stem):
                data = (ART / f"{stem}.bmp").read_bytes()
                image = decoded(data)
                self.assertEqual(image.size, (picture.width, picture.height))
                self.assertEqual(image.info.get("compression"), picture.compression)
                self.assertIsNone(pixel_differences(image.convert("RGB").getdata(),
                                                    colours(picture), picture.width))
                self.assertEqual(stored_colour_table(data, len(picture.palette)),
                                 list(picture.palette))
                if picture.compression != dib.BI_RGB:
                    stream = data[struct.unpack_from("<I", data, 10)[0]:]
                    self.assertEqual(
                        rle_rule_breaks(stream, picture.width, picture.height, picture.bits), [])

    def test_pillow_reads_both_icon_images_with_their_masks(self):
        data = (ART / "warning.ico").read_bytes()
        count = struct.unpack_from("<H", data, 4)[0]
        self.assertEqual(count, 2)
        for k, bits in enumerate((4, 8)):
            with self.subTest(bits=bits):
                _, _, _, _, _, entry_bits, size, offset = struct.unpack_from(
                    "<BBBBHHII", data, 6 + 16 * k)
                self.assertEqual((entry_bits, size), (bits, {4: 744, 8: 2216}[bits]))
                # The image alone, as a one-image icon file, for Pillow to decode.
                alone = struct.pack("<HHHBBBBHHII", 0, 1, 1, 32, 32, 16 if bits == 4 else 0,
                                    0, 1, bits, size, 22) + data[offset:offset + size]
                image = decoded(alone).convert("RGBA")
                indices, opaque, palette = warning_icon.image(bits)
                want = [palette[i] + (255,) if inside else None
                        for i, inside in zip(indices, opaque)]
                got = [p if p[3] == 255 else None for p in image.getdata()]
                self.assertIsNone(pixel_differences(got, want, 32))
                self.assertTrue(0 < sum(opaque) < len(opaque))


class RunLengthEncoding(unittest.TestCase):
    """Rasters chosen to walk every branch of the encoders: runs of one, two, three and more
    than 255 pixels, literals longer than 255, odd widths and noise."""

    @staticmethod
    def cases(levels):
        rng = random.Random(7)
        return {
            "one pixel": [[3]],
            "uniform wide row": [[5] * 600],
            "alternating, odd width": [[k % 2 for k in range(257)]] * 3,
            "runs of 1, 2, 3 and 4": [[1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 1, 2]] * 2,
            "literal longer than 255": [[k % levels for k in range(700)]],
            "short literal ends a row": [[0] * 10 + [1, 2]],
            "short literal after a run": [[1, 2, 0, 0, 0, 0, 3]],
            "five-pixel literal": [[1, 2, 3, 4, 5, 0, 0, 0]],
            "noise": [[rng.randrange(levels) for _ in range(123)] for _ in range(9)],
            "sparse noise": [[rng.randrange(levels) if rng.random() < 0.2 else levels - 1
                              for _ in range(221)] for _ in range(11)],
        }

    def check(self, bits, compression):
        levels = 1 << bits
        # Distinct colours, not a grey ramp, so that Pillow keeps the indices as they are.
        palette = tuple((k * 255 // (levels - 1), (k * 97) % 256, 255 - k) for k in range(levels))
        for name, rows in self.cases(levels).items():
            with self.subTest(name):
                rows = [[v % levels for v in row] for row in rows]
                width, height = len(rows[0]), len(rows)
                pixels = Image.new("L", (width, height))
                pixels.putdata([v for row in rows for v in row])
                picture = dib.Picture(pixels, palette, bits, compression)
                data = dib.bmp_file(picture)
                image = decoded(data)
                self.assertEqual(image.mode, "P")
                self.assertIsNone(pixel_differences(image.getdata(),
                                                    [v for row in rows for v in row], width))
                stream = data[struct.unpack_from("<I", data, 10)[0]:]
                self.assertEqual(rle_rule_breaks(stream, width, height, bits), [])

    def test_rle8(self):
        self.check(8, dib.BI_RLE8)

    def test_rle4(self):
        self.check(4, dib.BI_RLE4)


class Lettering(unittest.TestCase):
    def test_a_line_that_would_be_clipped_is_refused(self):
        face = lettering.font("DejaVuSans.ttf", 11)
        fits = lettering.Line("Velloway", face, 1, 11)
        lettering.coverage(60, 14, [fits], smooth=True)
        for line in (lettering.Line("Velloway", face, 20, 11),   # past the right edge
                     lettering.Line("Velloway", face, 1, 16),    # below the bottom
                     lettering.Line("Velloway", face, -2, 11)):  # before the left edge
            with self.subTest(left=line.left, baseline=line.baseline):
                with self.assertRaises(ValueError):
                    lettering.coverage(60, 14, [line], smooth=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
