"""velloway-host run PLUGIN IN OUT with the picture flowing through the run row by row.

PNG and JPEG pictures are decoded as their rows are asked for, everything else is decoded whole,
and either way the rows flow through the run to a writer (row by row for PNG and JPEG, whole for
BMP and TGA), in the one-picture and the many-picture form alike. Both forms must give the same
bytes, for every module, kind of picture and size; a picture damaged part-way fails with the
whole read's message, as the picture's fault (never as a cancel), and leaves nothing behind. Run one group:
python3 streamed_run_test.py StreamedPictures (ctest does, with the paths in the environment).
"""
import os
import signal
import struct
import sys
import unittest
import zlib

from PIL import Image

from host_cli_test import (Endings, HostTestCase, expected, fake, noise, open_picture, plugin,  # noqa: E402
                           sha256)
import oracle  # noqa: E402

MODULES = oracle.deliverables()


def smooth(width, height):
    """A picture PNG compresses with back references, so damage shows in the middle of its data."""
    img = Image.new("RGB", (width, height))
    img.putdata([((x * 3 + y) % 256, (y * 2) % 256, (x * y) % 256) for y in range(height) for x in range(width)])
    return img


def chunks(data):
    """The PNG's chunks as (offset, type, length)."""
    at, found = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        found.append((at, kind, length))
        at += length + 12
    return found


def with_idat_changed(data, change):
    """The PNG with its picture data (joined into one IDAT chunk) passed through `change`, its CRC
    made right again: the file's structure holds, only the data is damaged."""
    parts = chunks(data)
    idat = b"".join(data[at + 8:at + 8 + n] for at, kind, n in parts if kind == b"IDAT")
    idat = change(bytearray(idat))
    first = next(at for at, kind, _ in parts if kind == b"IDAT")
    end = next(at for at, kind, _ in parts if kind == b"IEND")
    chunk = struct.pack(">I", len(idat)) + b"IDAT" + bytes(idat)
    chunk += struct.pack(">I", zlib.crc32(chunk[4:]) & 0xFFFFFFFF)
    return data[:first] + chunk + data[end:]


class StreamedCase(HostTestCase):
    def run_both(self, module, src, fmt, *options):
        """The picture through the one-picture and the many-picture form: (exit code, stderr,
        output bytes) of each."""
        streamed = self.path("streamed." + fmt)
        code, _, err = self.host("run", plugin(module), src, streamed, *options, inputs=[src])
        out_dir = self.path("whole")
        os.makedirs(out_dir, exist_ok=True)
        whole_code, _, whole_err = self.host("run", plugin(module), src, "--out-dir", out_dir, "--format", fmt,
                                             "--jobs", "1", *options, inputs=[src])
        whole = os.path.join(out_dir, os.path.splitext(os.path.basename(src))[0] + "." + fmt)
        read = lambda p: open(p, "rb").read() if os.path.exists(p) else None  # noqa: E731
        result = (code, err, read(streamed)), (whole_code, whole_err, read(whole))
        for p in (streamed, whole):
            if os.path.exists(p):
                os.remove(p)
        return result


class StreamedPictures(StreamedCase):
    def test_rows_that_flow_give_the_bytes_of_the_whole_picture(self):
        # Grey, grey and alpha, RGB, RGB and alpha; a row, a column, a pixel, odd sides, and a
        # picture of several of the PNG writer's strips; PNG and JPEG in, PNG and JPEG out.
        cases = [("RGB", 7, 5), ("L", 5, 3), ("LA", 6, 7), ("RGBA", 9, 4), ("RGB", 1, 9), ("L", 9, 1),
                 ("RGBA", 1, 1), ("RGB", 33, 2), ("RGB", 601, 409)]
        for mode, w, h in cases:
            img = noise(mode, w, h, seed=w * 31 + h)
            inputs = [self.save(img, "in.png")]
            if mode in ("RGB", "L"):
                inputs.append(self.save(img, "in.jpg", quality=90))
            for src in inputs:
                for module in MODULES:
                    for fmt in ("png", "jpg"):
                        with self.subTest(mode=mode, size=(w, h), input=src[-3:], module=module, out=fmt):
                            (code, err, data), (whole_code, whole_err, whole) = self.run_both(module, src, fmt)
                            if code == 3:  # declined; the many-picture form counts it a failure
                                self.assertEqual(whole_code, 1, whole_err)
                                self.assertIn("declines", whole_err)
                            else:
                                self.assertEqual(code, whole_code, err + whole_err)
                            self.assertEqual(data, whole, "the row by row output differs")
                            if code == 0:
                                self.assertIn("filtering 100%", err)
                                self.assertTrue(data)

    def test_every_row_is_filtered_as_the_formulas_say(self):
        # RGB through each module row by row: every pixel from the formula, on a picture of
        # several strips with an odd width.
        img = noise("RGB", 333, 411, seed=5)
        src = self.save(img, "in.png")
        before = list(img.getdata())
        for module in MODULES:
            with self.subTest(module):
                out = self.path("out-%s.png" % module)
                code, _, err = self.host("run", plugin(module), src, out, inputs=[src])
                self.assertEqual(code, 0, err)
                after = list(open_picture(out).getdata())
                self.assertNotEqual(after, before, module)
                self.assertEqual(after, list(expected(module, img).getdata()), module)

    def test_a_selection_passes_the_rows_around_it_unchanged(self):
        img = noise("RGB", 23, 31, seed=9)
        src = self.save(img, "in.png")
        x0, y0, w, h = 3, 5, 11, 17
        for module in MODULES:
            with self.subTest(module):
                (code, err, data), (_, _, whole) = self.run_both(module, src, "png", "--rect", "%d,%d,%d,%d" %
                                                                 (x0, y0, w, h))
                self.assertEqual(code, 0, err)
                self.assertEqual(data, whole)
                out = self.save(img, "check.png")
                with open(out, "wb") as f:
                    f.write(data)
                after = open_picture(out)
                want = expected(module, img, area=(x0, y0, w, h))
                for y in range(31):
                    for x in range(23):
                        inside = x0 <= x < x0 + w and y0 <= y < y0 + h
                        if not inside:
                            self.assertEqual(want.getpixel((x, y)), img.getpixel((x, y)))
                        self.assertEqual(after.getpixel((x, y)), want.getpixel((x, y)), "%s at %d,%d" % (module, x, y))


class StreamedFailures(StreamedCase):
    def damaged(self):
        good = self.save(smooth(500, 400), "good.png")
        data = open(good, "rb").read()
        os.remove(good)

        def middle(idat):
            for i in range(len(idat) // 2, len(idat) // 2 + 64):
                idat[i] ^= 0x5A
            return idat

        def checksum(idat):
            idat[-1] ^= 1
            return idat

        jpeg = self.save(smooth(300, 300), "j.jpg", quality=90)
        jdata = bytearray(open(jpeg, "rb").read())
        os.remove(jpeg)
        # A restart marker in the middle of data that has no restarts: the marker structure
        # holds, the entropy-coded data breaks off there.
        middle_of_scan = (jdata.find(b"\xff\xda") + len(jdata)) // 2
        while jdata[middle_of_scan - 1] == 0xFF:
            middle_of_scan += 1
        jdata[middle_of_scan:middle_of_scan + 2] = b"\xff\xd3"
        return [("data damaged in the middle", "in.png", with_idat_changed(data, middle), "damaged PNG"),
                ("a checksum that fails at the end", "in.png", with_idat_changed(data, checksum), "Adler-32"),
                ("a JPEG damaged in its middle", "in.jpg", bytes(jdata), "damaged JPEG")]

    def test_a_picture_damaged_part_way_fails_as_a_whole_read_does_leaving_nothing(self):
        for what, name, data, says in self.damaged():
            for existing in (False, True):
                with self.subTest(what, existing=existing):
                    src = self.path(name)
                    with open(src, "wb") as f:
                        f.write(data)
                    out = self.output_path("out.png", existing)
                    code, stdout, err = self.host("run", plugin("Rowveil"), src, out, inputs=[src])
                    line = self.assert_one_line_failure(code, stdout, err, expected_code=1, contains=says)
                    self.assertIn(src + ": cannot decode the picture: ", line)
                    self.assertIn("filtering", err, "the run had begun before the damage came")
                    # The whole read (a BMP is written whole) says the same.
                    code, stdout, whole_err = self.host("run", plugin("Rowveil"), src, self.path("out.bmp"),
                                                        inputs=[src])
                    self.assertEqual(line, self.assert_one_line_failure(code, stdout, whole_err, 1))
                    if existing:
                        self.assertEqual(open(out, "rb").read(), b"the previous output")
                    self.assertEqual(sorted(os.listdir(self.dir)), sorted([name] + (["out.png"] if existing else [])))
                    os.remove(src)

    def test_a_run_that_cannot_be_fed_ends_with_an_error_not_a_cancel(self):
        # The trace shows how the host ended it: advanceState answers the error once the rows
        # cannot be had, the abort callback never says cancel, and the module is not called on.
        # The many-picture form names the same fault of the same picture.
        what, name, data, says = self.damaged()[0]
        src = self.path(name)
        with open(src, "wb") as f:
            f.write(data)
        trace = self.path("trace.txt")
        code, stdout, err = self.host("run", plugin("Rowveil"), src, self.path("out.png"), "--trace", trace,
                                      inputs=[src])
        line = self.assert_one_line_failure(code, stdout, err, 1, says)
        self.assertNotIn("cancelled", line.replace(self.dir, ""))
        calls = open(trace, encoding="utf-8").read().splitlines()
        advances = [c for c in calls if "advanceState()" in c]
        self.assertTrue(advances[-1].endswith("advanceState() -> -36"), advances[-1])
        self.assertTrue(all(c.endswith("-> 0") for c in advances[:-1]), advances)
        self.assertFalse([c for c in calls if "abort()" in c and not c.endswith("-> 0")])
        self.assertLess(len(advances), 400, "the module went on to the end")
        out_dir = self.path("many")
        os.makedirs(out_dir)
        code, stdout, batch_err = self.host("run", plugin("Rowveil"), src, "--out-dir", out_dir, inputs=[src])
        self.assertEqual(code, 1, batch_err)
        self.assertIn(line, batch_err)
        self.assertEqual(os.listdir(out_dir), [])

    def test_host_work_inside_the_modules_call_is_not_charged_to_its_time_limit(self):
        # A large picture decoded and compressed inside the module's one Continue call takes the
        # host longer than the limit; the module's own filtering takes a fraction of it.
        img = Image.frombytes("RGB", (6000, 6000), os.urandom(6000 * 6000 * 3))
        src = self.save(img, "big.png", compress_level=1)
        del img
        out = self.path("out.jpg")
        code, stdout, err = self.host("run", plugin("Swapeye"), src, out, "--timeout", "1", inputs=[src])
        self.assertEqual(code, 0, err)
        self.assertIn("wrote " + out, stdout)
        self.assertEqual(open_picture(out).size, (6000, 6000))

    def test_an_output_that_cannot_be_made_is_refused_before_the_run(self):
        src = self.save(noise("RGB", 8, 8, seed=2), "in.png")
        os.makedirs(self.path("out.png"))  # a folder where the file should go
        code, stdout, err = self.host("run", plugin("Swapeye"), src, self.path("out.png"), inputs=[src])
        self.assert_one_line_failure(code, stdout, err)
        self.assertNotIn("filtering", err)
        self.assertEqual(os.listdir(self.path("out.png")), [])


class StreamedEndings(StreamedCase):
    start = Endings.start
    wait_for_line = Endings.wait_for_line
    finish = Endings.finish

    def test_ctrl_c_mid_picture_leaves_the_output_as_it_was(self):
        # The slow stand-in takes a tenth of a second a row: Ctrl-C lands while rows are flowing
        # into the file beside the output, which goes with the cancel.
        src = self.save(noise("RGB", 300, 400, seed=3), "in.png")
        out = self.output_path("out.jpg", existing=True)
        process = self.start("run", fake("slow"), src, out)
        seen = self.wait_for_line(process, r"^Slow: filtering +\d+%")
        os.killpg(process.pid, signal.SIGINT)
        code, stdout, err = self.finish(process, seen)
        line = self.assert_one_line_failure(code, stdout, err, 130)
        self.assertIn("nothing written, %s left as it was" % out, line)
        self.assertEqual(open(out, "rb").read(), b"the previous output")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.jpg"])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
