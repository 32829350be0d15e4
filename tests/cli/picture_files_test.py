"""velloway-host.exe and the user's picture files, under Wine.

Damaged pictures are refused, 16-bit input is filtered at 8 bits and said so, EXIF orientation
is kept as displayed, the colour profile and resolution are carried over, the output is written
in the format its extension names, and a picture too large says the real limit. Pictures are
made here with Pillow or by hand (zlib and struct), and read back with Pillow. Run one group:
python3 picture_files_test.py DamagedPictures (ctest does, with the paths in the environment).
"""
import io
import os
import struct
import sys
import unittest
import zlib

from PIL import Image, ImageOps

# The command-line tests' own runner and formulas, so both run the host alike.
from host_cli_test import HostTestCase, expected, noise, open_picture, plugin  # noqa: E402
import oracle  # noqa: E402

MODULES = oracle.deliverables()


def pixels_of(path):
    """The picture's pixels as Pillow reads them."""
    with Image.open(path) as img:
        return img.mode, img.size, img.tobytes()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_by_hand(width, height, depth, colour_type, rows, extra=b""):
    """A PNG from rows of raw sample bytes (filter type 0), not through Pillow's writer."""
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + extra +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def noise_rgb(width, height, seed):
    # The channels differ, so that a filter's work shows in every pixel.
    data = bytes((x * 37 + y * 91 + seed * 13 + (x * y) % 7 + 85 * c) % 256
                 for y in range(height) for x in range(width) for c in range(3))
    img = Image.frombytes("RGB", (width, height), data)
    return img


class PictureFileCase(HostTestCase):
    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def identity_run(self, src, out, *options):
        """Checkerveil on a one-pixel area changes nothing: the output is the input as read."""
        code, _, err = self.host("run", plugin("Checkerveil"), src, out, "--rect", "0,0,1,1", *options)
        self.assertEqual(code, 0, err)
        return err

    def notes(self, err):
        return [line for line in err.splitlines() if line.startswith("velloway-host: note:")]


class DamagedPictures(PictureFileCase):
    def test_truncated_or_corrupted_files_are_refused(self):
        img = noise_rgb(31, 17, 1)
        made = {}
        for fmt, ext in (("PNG", "png"), ("BMP", "bmp"), ("TGA", "tga"), ("JPEG", "jpg")):
            buf = io.BytesIO()
            img.save(buf, fmt)
            made[ext] = buf.getvalue()
        png = made["png"]
        idat = png.index(b"IDAT")
        length = struct.unpack(">I", png[idat - 4:idat])[0]
        data = png[idat + 4:idat + 4 + length]
        # The Adler-32 broken, the chunk's CRC made right again: only the zlib layer can tell.
        bad_adler = data[:-1] + bytes([data[-1] ^ 1])
        adler_png = png[:idat - 4] + png_chunk(b"IDAT", bad_adler) + png[idat + 8 + length:]
        corrupted = bytearray(png)
        corrupted[idat + 4 + length // 2] ^= 0x40
        cases = [
            ("BMP cut in half", "bmp", made["bmp"][:len(made["bmp"]) // 2], "truncated BMP"),
            ("TGA cut in half", "tga", made["tga"][:len(made["tga"]) // 2], "truncated TGA"),
            # Pillow ends the file with an optional footer; the cut takes the last pixel's byte.
            ("TGA missing its last pixel byte", "tga", made["tga"][:18 + 31 * 17 * 3 - 1], "truncated TGA"),
            ("PNG cut in half", "png", png[:len(png) // 2], "truncated PNG"),
            ("PNG without its end chunk", "png", png[:-12], "truncated PNG"),
            ("PNG with a corrupted byte", "png", bytes(corrupted), "CRC of chunk IDAT"),
            ("PNG failing its zlib checksum", "png", adler_png, "checksum (Adler-32)"),
            ("JPEG cut in half", "jpg", made["jpg"][:len(made["jpg"]) // 2], "truncated JPEG"),
            ("JPEG without its end marker", "jpg", made["jpg"][:-2], "truncated JPEG"),
        ]
        for what, ext, data, says in cases:
            with self.subTest(what):
                src = self.write("in." + ext, data)
                out = self.path("out-%d.png" % len(data))
                code, stdout, err = self.host("run", plugin("Rowveil"), src, out)
                self.assertEqual(code, 1, err)
                # One message; before it only the stage the run reached ("Rowveil: reading ...").
                lines = [line for line in err.splitlines() if line.startswith("velloway-host: ")]
                self.assertEqual(len(lines), 1, err)
                self.assertEqual(err.splitlines()[-1], lines[0], err)
                self.assertIn(src, lines[0])
                self.assertIn(says, lines[0])
                self.assertEqual(stdout.strip(), "")
                self.assertFalse(os.path.exists(out))


class SixteenBits(PictureFileCase):
    def test_sixteen_bit_colour_is_filtered_at_eight_bits_and_said_once(self):
        values = [0, 128, 129, 383, 384, 32767, 32768, 65151, 65152, 65535, 4660, 51000]
        width = len(values) // 3
        row = b"".join(struct.pack(">H", v) for v in values)
        src = self.write("deep.png", png_by_hand(width, 1, 16, 2, [row]))
        out = self.path("out.png")
        code, _, err = self.host("run", plugin("Swapeye"), src, out)
        self.assertEqual(code, 0, err)
        notes = self.notes(err)
        self.assertEqual(len(notes), 1, err)
        self.assertIn("16 -> 8 bits", notes[0])
        eight = [round(v * 255 / 65535) for v in values]
        want = expected("Swapeye", Image.frombytes("RGB", (width, 1), bytes(eight)))
        with Image.open(out) as result:
            self.assertEqual(result.mode, "RGB")
            for x in range(width):
                self.assertEqual(result.getpixel((x, 0)), want.getpixel((x, 0)), x)

    def test_sixteen_bit_grey_from_pillow(self):
        img = Image.new("I;16", (4, 1))
        img.putdata([0, 257, 40000, 65535])
        src = self.path("grey16.png")
        img.save(src)
        out = self.path("out.png")
        err = self.identity_run(src, out)
        self.assertEqual(len(self.notes(err)), 1, err)
        with Image.open(out) as result:
            self.assertEqual(result.mode, "L")
            self.assertEqual(list(result.getdata()), [0, 1, round(40000 * 255 / 65535), 255])

    def test_a_grey_picture_written_as_jpeg_stays_grey_and_says_nothing(self):
        src = self.save(Image.new("L", (8, 8), 77), "grey.png")
        out = self.path("out.jpg")
        err = self.identity_run(src, out)
        self.assertEqual(self.notes(err), [], err)
        with Image.open(out) as result:
            self.assertEqual(result.mode, "L")
            self.assertEqual(len(result.getbands()), 1)

    def test_a_colour_filter_on_a_grey_picture_says_it_changed_nothing(self):
        # Swapeye and Lumafold take grey pictures and change only RGB ones: one note says so;
        # a filter that changes grey pictures says nothing, nor does either on an RGB picture.
        grey = self.save(noise("L", 6, 5, seed=4), "grey.png")
        rgb = self.save(noise("RGB", 6, 5, seed=4), "rgb.png")
        for name in MODULES:
            for src in (grey, rgb):
                with self.subTest(name, src=os.path.basename(src)):
                    out = self.path("out-%s.png" % name)
                    code, stdout, err = self.host("run", plugin(name), src, out, inputs=[src])
                    self.assertEqual(code, 0, err)
                    want = []
                    if src == grey and name in oracle.deliverables("colour"):
                        want = ["velloway-host: note: %s: %s changed no pixel of this grey picture: it changes "
                                "RGB pictures only" % (out, name)]
                        self.assertEqual(pixels_of(out), pixels_of(src))
                    self.assertEqual(self.notes(err), want, err)

    def test_eight_bit_input_says_nothing(self):
        src = self.path("in.png")
        noise_rgb(4, 4, 2).save(src)
        self.assertEqual(self.notes(self.identity_run(src, self.path("out.png"))), [])


class Orientation(PictureFileCase):
    def stored(self):
        # Six blocks of flat, well separated colours: a 48x32 picture no turn maps onto itself.
        img = Image.new("RGB", (48, 32))
        colours = [(250, 20, 20), (20, 250, 20), (20, 20, 250), (250, 250, 20), (20, 250, 250), (250, 20, 250)]
        for i, c in enumerate(colours):
            x, y = (i % 3) * 16, (i // 3) * 16
            img.paste(c, (x, y, x + 16, y + 16))
        return img

    def test_every_orientation_comes_out_as_displayed(self):
        img = self.stored()
        for ext, tolerance in (("png", 0), ("jpg", 12)):
            for orientation in range(1, 9):
                with self.subTest(ext=ext, orientation=orientation):
                    exif = Image.Exif()
                    exif[0x0112] = orientation
                    src = self.path("in-%d.%s" % (orientation, ext))
                    img.save(src, exif=exif.tobytes(), **({"quality": 95} if ext == "jpg" else {}))
                    with Image.open(src) as saved:
                        # Pillow's own reading of the file, turned by Pillow: what a viewer shows.
                        expected = ImageOps.exif_transpose(saved.convert("RGB"))
                    out = self.path("out-%d-%s.png" % (orientation, ext))
                    self.identity_run(src, out)
                    with Image.open(out) as result:
                        self.assertEqual(result.size, expected.size)
                        self.assertEqual(result.size, (32, 48) if orientation >= 5 else (48, 32))
                        for y in range(4, result.height, 8):
                            for x in range(4, result.width, 8):
                                got, want = result.getpixel((x, y)), expected.getpixel((x, y))
                                self.assertLessEqual(max(abs(a - b) for a, b in zip(got, want)), tolerance,
                                                     "%s at %d,%d" % (ext, x, y))
                        self.assertNotIn("exif", result.info)


class CarriedOver(PictureFileCase):
    PROFILE = bytes(range(256)) * 300  # 76,800 bytes: more than one JPEG segment holds

    def bmp_profile(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header = struct.unpack("<I", data[14:18])[0]
        if header < 124 or data[14 + 56:14 + 60] != b"DEBM":  # 'MBED', little-endian
            return None
        offset, size = struct.unpack("<II", data[14 + 112:14 + 120])
        return data[14 + offset:14 + offset + size]

    def test_profile_and_resolution_reach_every_format_that_holds_them(self):
        src = self.path("in.png")
        noise_rgb(20, 10, 3).save(src, icc_profile=self.PROFILE, dpi=(300, 150))
        for ext in ("png", "jpg", "bmp"):
            with self.subTest(ext):
                out = self.path("out." + ext)
                err = self.identity_run(src, out)
                self.assertEqual(self.notes(err), [])
                with Image.open(out) as result:
                    dpi = result.info.get("dpi")
                    self.assertIsNotNone(dpi, ext)
                    self.assertAlmostEqual(dpi[0], 300, delta=0.05)
                    self.assertAlmostEqual(dpi[1], 150, delta=0.05)
                    profile = self.bmp_profile(out) if ext == "bmp" else result.info.get("icc_profile")
                    self.assertEqual(profile, self.PROFILE, ext)

    def test_what_a_format_cannot_hold_is_said_in_one_line(self):
        src = self.path("in.png")
        img = Image.new("RGBA", (6, 4), (10, 20, 30, 128))
        img.save(src, icc_profile=self.PROFILE, dpi=(72, 72))
        cases = [("tga", ["colour profile dropped", "resolution dropped"]),
                 ("jpg", ["transparency dropped"])]
        for ext, says in cases:
            with self.subTest(ext):
                err = self.identity_run(src, self.path("out." + ext))
                notes = self.notes(err)
                self.assertEqual(len(notes), 1, err)
                for s in says:
                    self.assertIn(s, notes[0])


    @staticmethod
    def exif(order, unit, x, y):
        """An APP1 EXIF segment whose first directory states a resolution: `unit` (None: no tag)
        and two rationals, each a (numerator, denominator) pair."""
        e = "<" if order == b"II" else ">"
        entries = [(0x011A, 5, 1, 0), (0x011B, 5, 1, 0)]
        if unit is not None:
            entries.append((0x0128, 3, 1, unit))
        values_at = 8 + 2 + 12 * len(entries) + 4
        tiff = order + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", len(entries))
        for n, (tag, kind, count, value) in enumerate(entries):
            if kind == 5:
                tiff += struct.pack(e + "HHII", tag, kind, count, values_at + 8 * n)
            else:
                tiff += struct.pack(e + "HHIHH", tag, kind, count, value, 0)
        tiff += struct.pack(e + "I", 0) + struct.pack(e + "II", *x) + struct.pack(e + "II", *y)
        body = b"Exif\0\0" + tiff
        return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body

    def test_resolution_kept_in_exif_is_carried(self):
        buf = io.BytesIO()
        noise_rgb(16, 8, 6).save(buf, "JPEG", quality=95)
        plain = buf.getvalue()
        self.assertEqual(plain[2:4], b"\xff\xe0")  # Pillow writes JFIF, without a unit here
        app0_end = 4 + struct.unpack(">H", plain[4:6])[0]
        jfif_no_unit = plain[2:app0_end]
        jfif_72 = jfif_no_unit[:11] + b"\x01\x00\x48\x00\x48" + jfif_no_unit[16:]
        rest = plain[app0_end:]
        cases = [
            # what, segments before the rest of the file, expected dots per inch (None: none)
            ("EXIF alone, inches", [self.exif(b"II", 2, (300, 1), (150, 1))], (300, 150)),
            ("EXIF alone, no unit tag: inches", [self.exif(b"MM", None, (600, 2), (600, 2))], (300, 300)),
            ("EXIF in centimetres beside JFIF without a unit",
             [jfif_no_unit, self.exif(b"MM", 3, (100, 1), (50, 1))], (254, 127)),
            ("JFIF's stated density wins", [jfif_72, self.exif(b"II", 2, (300, 1), (300, 1))], (72, 72)),
            ("EXIF without a unit", [self.exif(b"II", 1, (300, 1), (300, 1))], None),
            ("EXIF with a zero denominator", [self.exif(b"II", 2, (300, 0), (300, 1))], None),
        ]
        for what, segments, dpi in cases:
            with self.subTest(what):
                src = self.write("in.jpg", plain[:2] + b"".join(segments) + rest)
                out = self.path("out.png")
                self.identity_run(src, out)
                with Image.open(out) as result:
                    got = result.info.get("dpi")
                    if dpi is None:
                        self.assertIsNone(got)
                    else:
                        self.assertIsNotNone(got)
                        self.assertAlmostEqual(got[0], dpi[0], delta=0.05)
                        self.assertAlmostEqual(got[1], dpi[1], delta=0.05)

    def test_a_32_bit_bmp_has_transparency_only_with_an_alpha_mask(self):
        # Two by two pixels, each with 0x80 in its fourth byte; Checkerveil clears (0,1) and
        # (1,0): to alpha 0 on a layer with transparency, to the white background elsewhere.
        pixels = [(10, 20, 30), (250, 128, 5), (0, 255, 64), (77, 1, 200)]

        def bmp(header, compression, alpha_mask):
            masks = b""
            if header >= 108:
                masks = struct.pack("<4I", 0xFF0000, 0xFF00, 0xFF, alpha_mask)
            elif compression == 3:
                masks = struct.pack("<3I", 0xFF0000, 0xFF00, 0xFF)
            info = struct.pack("<IiiHHIIiiII", header, 2, -2, 1, 32, compression, 16, 0, 0, 0, 0)
            info = (info + masks).ljust(header, b"\0") if header >= 108 else info + masks
            offset = 14 + len(info)
            data = b"".join(bytes([b, g, r, 0x80]) for r, g, b in pixels)
            return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data

        cases = [("no compression", bmp(40, 0, 0), False),
                 ("no compression, version 5 header", bmp(124, 0, 0xFF000000), False),
                 ("bit fields, no alpha mask", bmp(124, 3, 0), False),
                 ("bit fields with an alpha mask", bmp(124, 3, 0xFF000000), True)]
        for what, data, transparent in cases:
            with self.subTest(what):
                src = self.write("in.bmp", data)
                out = self.path("out.png")
                code, _, err = self.host("run", plugin("Checkerveil"), src, out)
                self.assertEqual(code, 0, err)
                if transparent:
                    read = Image.frombytes("RGBA", (2, 2), b"".join(bytes(p + (0x80,)) for p in pixels))
                else:
                    read = Image.frombytes("RGB", (2, 2), b"".join(bytes(p) for p in pixels))
                want = expected("Checkerveil", read)
                with Image.open(out) as result:
                    self.assertEqual(result.mode, "RGBA" if transparent else "RGB")
                    for n in range(len(pixels)):
                        x, y = n % 2, n // 2
                        self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)), "%s at %d,%d" % (what, x, y))
                if not transparent:
                    code, _, err = self.host("run", plugin("Swapeye"), src, self.path("swapped.png"))
                    self.assertEqual(code, 0, err)


class OutputFormat(PictureFileCase):
    def test_the_extension_names_the_format(self):
        img = noise_rgb(9, 5, 4)
        src = self.path("in.png")
        img.save(src)
        for name, fmt in (("out.png", "PNG"), ("out.jpg", "JPEG"), ("OUT.JPEG", "JPEG"),
                          ("out.bmp", "BMP"), ("out.tga", "TGA")):
            with self.subTest(name):
                out = self.path(name)
                code, _, err = self.host("run", plugin("Swapeye"), src, out)
                self.assertEqual(code, 0, err)
                with Image.open(out) as result:
                    self.assertEqual(result.format, fmt)
                    self.assertEqual(result.size, img.size)
                    tolerance = 24 if fmt == "JPEG" else 0
                    swapped = expected("Swapeye", img)
                    for y in range(img.height):
                        for x in range(img.width):
                            want = swapped.getpixel((x, y))
                            got = result.convert("RGB").getpixel((x, y))
                            self.assertLessEqual(max(abs(a - b) for a, b in zip(got, want)), tolerance,
                                                 "%s at %d,%d" % (name, x, y))

    def test_a_tall_png_written_in_parallel_strips_reads_back_whole(self):
        # Over a mebibyte of rows: the writer cuts several strips, each compressed on its own
        # with the previous strip's end as its dictionary. Pillow's (libpng's zlib) reading of
        # the result must give every pixel.
        img = noise_rgb(613, 1400, 5)
        src = self.path("tall.png")
        img.save(src)
        out = self.path("tall-out.png")
        code, _, err = self.host("run", plugin("Swapeye"), src, out)
        self.assertEqual(code, 0, err)
        with Image.open(out) as result:
            result.load()
            got = result.tobytes()
        source = img.tobytes()
        want = bytearray(len(source))
        want[0::3] = bytes((g + b) // 2 for g, b in zip(source[1::3], source[2::3]))
        want[1::3] = source[0::3]
        want[2::3] = source[0::3]
        self.assertTrue(got == bytes(want))

    def test_other_names_are_refused_before_any_work(self):
        # The input does not even exist: the output's name is refused first.
        missing = self.path("missing.png")
        for name in ("out.gif", "out.webp", "out", "out.png.txt"):
            with self.subTest(name):
                out = self.path(name)
                code, _, err = self.host("run", plugin("Swapeye"), missing, out)
                self.assertEqual(code, 2, err)
                self.assertIn(out, err)
                self.assertIn(".png, .jpg, .bmp or .tga", err)
                self.assertNotIn("no such file", err)
                self.assertFalse(os.path.exists(out))


class LargePictures(PictureFileCase):
    def test_too_wide_a_picture_names_the_real_limit(self):
        # 40,000 x 2 grey: a tiny file, but wider than the filter interface counts.
        src = self.write("wide.png", png_by_hand(40000, 2, 8, 0, [bytes(40000)] * 2))
        code, _, err = self.host("run", plugin("Swapeye"), src, self.path("out.png"))
        self.assertEqual(code, 1, err)
        self.assertIn("40000x2 pixels is too large", err)
        self.assertIn("at most 32767 pixels a side", err)
        self.assertNotIn("not a picture", err)


if __name__ == "__main__":
    group = sys.argv.pop(1) if len(sys.argv) > 1 else None
    unittest.main(defaultTest=group, verbosity=2)
