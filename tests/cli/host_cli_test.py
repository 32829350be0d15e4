"""velloway-host.exe end to end under Wine.

Pictures are made and read back with Pillow, and every expected pixel comes from the filters'
formulas as the tests know them (tests/support/module_facts.h, asked through support/oracle.py).
Run one group: python3 host_cli_test.py RunPixels (ctest does, with the paths in the
environment).
"""
import fcntl
import hashlib
import os
import re
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import oracle  # noqa: E402

WINE_RUN = os.environ.get("VELLOWAY_WINE_RUN", "")
HOST_EXE = os.environ.get("VELLOWAY_HOST_EXE", "")
# The same host with a fault in its own decoding (a test build's only).
DECODER_FAULT_EXE = os.environ.get("VELLOWAY_DECODER_FAULT_EXE", "")
PLUGINS = os.environ.get("VELLOWAY_PLUGINS", "")
FAKES = os.environ.get("VELLOWAY_FAKES", "")
NON_FILTER = os.environ.get("VELLOWAY_NON_FILTER", "")
WORK = os.environ.get("VELLOWAY_CLI_WORK", "")
SAMPLES = os.environ.get("VELLOWAY_SAMPLES", "")
SOURCE = os.environ.get("VELLOWAY_SOURCE", "")
BUILD = os.environ.get("VELLOWAY_BUILD_DIR", "")
ARCH = os.environ.get("VELLOWAY_ARCH", "")

# The deliverables, as the build lists them.
with open(os.path.join(PLUGINS, "modules.txt"), encoding="ascii") as listing:
    MODULES = [line.strip() for line in listing if line.strip()]
# What a run prints on stderr as it goes, one whole line a stage when stderr is not a terminal.
STAGE_LINE = r"^\w+: (reading .+|filtering +\d+%|writing .+)$"


def plugin(name):
    return os.path.join(PLUGINS, name + ".8bf")


def fake(name):
    return os.path.join(FAKES, "fake_" + name + ".8bf")


def windows_path(path):
    """The same file as Wine's Z: drive spells it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---- the filters' pixels, from the tests' one oracle -----------------------------------------

def expected(name, img, area=None, background=(255, 255, 255), protect=False):
    """The picture the module `name` makes of `img` (L, LA, RGB or RGBA) as velloway-host hands it
    over: its colour planes, with the transparency unless that is protected (the host keeps it
    then); the area (left, top, width, height) the module is given, or the whole picture; the
    background colour, whose 8-bit values the host hands as 16 bits."""
    channels = len(img.getbands())
    alpha = channels in (2, 4)
    colour = 1 if channels <= 2 else 3
    layer = alpha and not protect
    handed = colour + 1 if layer else colour
    if layer:
        case = 5 if area else 4
    elif alpha:
        case = 7 if area else 6
    else:
        case = 2 if area else 1
    left, top, width, height = area or (0, 0, img.width, img.height)
    data = img.tobytes()
    if handed != channels:
        data = b"".join(data[i:i + handed] for i in range(0, len(data), channels))
    made = oracle.expected_pixels(name, img.width, img.height, handed, data,
                                  (left, top, left + width, top + height), case, colour,
                                  [c * 257 for c in background])
    if handed != channels:
        whole = bytearray(img.tobytes())
        for i in range(img.width * img.height):
            whole[i * channels:i * channels + handed] = made[i * handed:(i + 1) * handed]
        made = bytes(whole)
    return Image.frombytes(img.mode, img.size, made)


def formula(name, *pixel):
    """What the module `name` makes of one RGB pixel (or one grey pixel)."""
    img = Image.new("RGB" if len(pixel) == 3 else "L", (1, 1), pixel if len(pixel) == 3 else pixel[0])
    return pixel_tuple(expected(name, img), 0, 0)


# ---- pictures --------------------------------------------------------------------------------

def noise(mode, width, height, seed):
    rng = random.Random(seed)
    channels = len(mode)
    img = Image.new(mode, (width, height))
    pixels = [tuple(rng.randrange(256) for _ in range(channels)) for _ in range(width * height)]
    img.putdata([p[0] for p in pixels] if channels == 1 else pixels)
    return img


def pixel_tuple(img, x, y):
    p = img.getpixel((x, y))
    return p if isinstance(p, tuple) else (p,)


def open_picture(path):
    with Image.open(path) as img:
        return img.copy()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class HostTestCase(unittest.TestCase):
    """Runs the host and checks what every run must keep: the input file as it was."""

    def setUp(self):
        self.dir = os.path.join(WORK, self.id().split(".")[-1])
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def output_path(self, name, existing):
        """The path of output `name`, holding "the previous output" if `existing`, else absent."""
        out = self.path(name)
        if existing:
            with open(out, "wb") as f:
                f.write(b"the previous output")
        elif os.path.exists(out):
            os.remove(out)
        return out

    def save(self, img, name, **options):
        path = self.path(name)
        img.save(path, **options)
        return path

    def host(self, *args, inputs=(), cwd=None, env=None, raw=False):
        """Runs velloway-host; `inputs` are files that must come out byte for byte the same."""
        before = {p: (sha256(p), os.stat(p).st_mtime_ns) for p in inputs}
        # A program Wine did not start at all is started once more by wine-run.sh, not here.
        done = subprocess.run(["bash", WINE_RUN, HOST_EXE, *args], capture_output=True,
                              timeout=300, cwd=cwd, env=env)
        for p, (digest, mtime) in before.items():
            self.assertEqual(sha256(p), digest, p + " was changed")
            self.assertEqual(os.stat(p).st_mtime_ns, mtime, p + " was touched")
        if raw:
            return done.returncode, done.stdout, done.stderr
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")

    def run_filter(self, name, img, *options, file="in.png", module=None):
        """Saves `img`, runs the filter on it, returns the result picture (or fails)."""
        src = self.save(img, file)
        out = self.path("out-" + name + ".png")
        code, _, err = self.host("run", module or plugin(name), src, out, *options, inputs=[src])
        self.assertEqual(code, 0, err)
        self.assertIn("100%", err)
        result = open_picture(out)
        self.assertEqual(result.size, img.size)
        return result

    def assert_one_line_failure(self, code, out, err, expected_code=None, contains=None):
        """One message, the last line on stderr; before it at most the stages the run reached."""
        self.assertNotEqual(code, 0)
        if expected_code is not None:
            self.assertEqual(code, expected_code, err)
        lines = [line.strip() for line in err.split("\n") if line.strip()]
        messages = [line for line in lines if line.startswith("velloway-host: ")]
        self.assertEqual(len(messages), 1, "stderr: %r" % err)
        self.assertEqual(lines[-1], messages[0], "stderr: %r" % err)
        for line in lines[:-1]:
            self.assertRegex(line, STAGE_LINE, "stderr: %r" % err)
        self.assertEqual(out.strip(), "")
        if contains:
            self.assertIn(contains, messages[0])
        return messages[0]


class RunPixels(HostTestCase):
    def test_swapeye_and_lumafold_follow_their_formulas(self):
        img = noise("RGB", 9, 7, seed=11)
        # The edge cases of both formulas, on the first row.
        corners = [(200, 40, 90), (0, 255, 255), (255, 0, 0), (10, 20, 31), (128, 128, 128),
                   (129, 129, 129), (250, 200, 150), (30, 60, 200), (255, 255, 255)]
        for x, p in enumerate(corners):
            img.putpixel((x, 0), p)
        for name in oracle.deliverables("colour"):
            result = self.run_filter(name, img)
            want = expected(name, img)
            self.assertEqual(result.mode, "RGB")
            for y in range(img.height):
                for x in range(img.width):
                    self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)),
                                     "%s at %d,%d" % (name, x, y))
        self.assertEqual(formula("Swapeye", 200, 40, 90), (65, 200, 200))
        self.assertEqual(formula("Lumafold", 250, 200, 150), (178, 78, 0))

    def test_swapeye_twice_does_not_restore(self):
        img = Image.new("RGB", (2, 1), (200, 40, 90))
        once = self.run_filter("Swapeye", img)
        twice = self.run_filter("Swapeye", once, file="once.png")
        self.assertEqual(twice.getpixel((0, 0)), (200, 65, 65))

    def test_grey_pictures_pass_the_colour_filters_unchanged(self):
        img = noise("L", 8, 5, seed=3)
        for name in oracle.deliverables("colour"):
            result = self.run_filter(name, img)
            self.assertEqual(result.mode, "L")
            self.assertEqual(list(result.getdata()), list(img.getdata()), name)

    def test_veils_paint_the_background_in_the_selection(self):
        # The selection starts on an odd row and column: the pattern follows the area, not the
        # picture.
        img = noise("RGB", 8, 6, seed=5)
        for name in oracle.deliverables("transparency"):
            result = self.run_filter(name, img, "--rect", "1,1,5,4", "--background", "C86432")
            want = expected(name, img, area=(1, 1, 5, 4), background=(200, 100, 50))
            for y in range(img.height):
                for x in range(img.width):
                    self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)), "%s at %d,%d" % (name, x, y))

    def test_veils_on_grey_paint_the_grey_of_the_background(self):
        img = noise("L", 5, 4, seed=8)
        for name in oracle.deliverables("transparency"):
            for options, background in (((), (255, 255, 255)), (("--background", "C86432"), (200, 100, 50)),
                                        (("--background", "000000"), (0, 0, 0))):
                result = self.run_filter(name, img, *options)
                want = expected(name, img, background=background)
                self.assertEqual(result.mode, "L")
                for y in range(img.height):
                    for x in range(img.width):
                        self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)),
                                         "%s %s at %d,%d" % (name, options, x, y))
        # The grey of the background, on the rows and columns each veil chooses.
        grey = Image.new("L", (2, 2), 0)
        self.assertEqual(list(expected("Rowveil", grey, background=(200, 100, 50)).getdata()), [0, 0, 124, 124])
        self.assertEqual(list(expected("Checkerveil", grey, background=(200, 100, 50)).getdata()), [0, 124, 124, 0])

    def test_veils_clear_editable_transparency(self):
        for mode in ("RGBA", "LA"):
            img = noise(mode, 6, 5, seed=13)
            for name in oracle.deliverables("transparency"):
                for options, area in (((), None), (("--rect", "2,1,3,3"), (2, 1, 3, 3))):
                    result = self.run_filter(name, img, *options, "--background", "C86432")
                    want = expected(name, img, area=area, background=(200, 100, 50))
                    self.assertEqual(result.mode, mode)
                    for y in range(img.height):
                        for x in range(img.width):
                            self.assertEqual(pixel_tuple(result, x, y), pixel_tuple(want, x, y),
                                             "%s %s %s at %d,%d" % (name, mode, options, x, y))
            # A cleared pixel keeps its colour: only its transparency byte is 0.
            cleared = expected("Rowveil", img, background=(200, 100, 50))
            self.assertEqual(pixel_tuple(cleared, 0, 1), pixel_tuple(img, 0, 1)[:-1] + (0,))
            self.assertEqual(pixel_tuple(cleared, 0, 0), pixel_tuple(img, 0, 0))

    def test_protected_transparency_keeps_the_alpha(self):
        img = noise("RGBA", 7, 4, seed=21)
        swapped = self.run_filter("Swapeye", img, "--protect-transparency")
        veiled = self.run_filter("Rowveil", img, "--protect-transparency", "--background", "102030")
        want_swapped = expected("Swapeye", img, protect=True)
        want_veiled = expected("Rowveil", img, background=(0x10, 0x20, 0x30), protect=True)
        for y in range(img.height):
            for x in range(img.width):
                r, g, b, a = img.getpixel((x, y))
                self.assertEqual(swapped.getpixel((x, y)), formula("Swapeye", r, g, b) + (a,))
                self.assertEqual(swapped.getpixel((x, y)), want_swapped.getpixel((x, y)))
                self.assertEqual(veiled.getpixel((x, y)), want_veiled.getpixel((x, y)))
                self.assertIn(veiled.getpixel((x, y)), [(0x10, 0x20, 0x30, a), (r, g, b, a)])

    def test_bmp_and_tga_are_read_exactly(self):
        img = noise("RGB", 6, 3, seed=2)
        want = expected("Swapeye", img)
        for name in ("in.bmp", "in.tga"):
            result = self.run_filter("Swapeye", img, file=name)
            for y in range(img.height):
                for x in range(img.width):
                    self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)), name)

    def test_jpeg_is_read(self):
        # Flat 8x8 blocks decode alike in every decoder, give or take a rounding step.
        img = Image.new("RGB", (16, 8))
        for x in range(16):
            for y in range(8):
                img.putpixel((x, y), (200, 40, 90) if x < 8 else (20, 160, 60))
        src = self.save(img, "in.jpg", quality=95, subsampling=0)
        decoded = open_picture(src).convert("RGB")
        out = self.path("out-jpeg.png")
        code, _, err = self.host("run", plugin("Swapeye"), src, out, inputs=[src])
        self.assertEqual(code, 0, err)
        result = open_picture(out)
        self.assertEqual(result.size, (16, 8))
        for got, want in zip(result.getdata(), expected("Swapeye", decoded).getdata()):
            self.assertTrue(all(abs(u - v) <= 2 for u, v in zip(got, want)), (got, want))

    def test_largest_side_the_interface_allows(self):
        img = noise("RGB", 32767, 1, seed=4)
        result = self.run_filter("Swapeye", img)
        want = expected("Swapeye", img)
        for x in (0, 1, 16383, 32766):
            self.assertEqual(result.getpixel((x, 0)), want.getpixel((x, 0)))


class Refusals(HostTestCase):
    def test_colour_filters_decline_editable_transparency(self):
        for mode in ("RGBA", "LA"):
            src = self.save(noise(mode, 4, 3, seed=1), "in.png")
            for name in oracle.deliverables("colour"):
                for options, case in (((), 4), (("--rect", "1,1,2,2"), 5)):
                    out = self.path("out.png")
                    code, stdout, err = self.host("run", plugin(name), src, out, *options, inputs=[src])
                    line = self.assert_one_line_failure(code, stdout, err, expected_code=3)
                    self.assertIn("%s declines filter case %d" % (name, case), line)
                    self.assertIn("--protect-transparency", line)
                    self.assertFalse(os.path.exists(out))

    def test_a_module_declines_a_mode_and_a_case(self):
        # The stand-in accepts Grayscale pictures in filter case 1 only, and exports no entry.
        rgb = self.save(noise("RGB", 3, 3, seed=1), "rgb.png")
        grey = self.save(noise("L", 3, 3, seed=1), "grey.png")
        out = self.path("out.png")
        code, stdout, err = self.host("run", fake("no_entry"), rgb, out, inputs=[rgb])
        self.assert_one_line_failure(code, stdout, err, 3, "does not accept RGB pictures (it accepts: Grayscale)")
        code, stdout, err = self.host("run", fake("no_entry"), grey, out, "--rect", "0,0,2,2", inputs=[grey])
        self.assert_one_line_failure(code, stdout, err, 3, "declines filter case 2 (flat image with selection)")
        code, stdout, err = self.host("run", fake("no_entry"), grey, out, inputs=[grey])
        self.assert_one_line_failure(code, stdout, err, 1, "no ENTRYPOINT export")
        self.assertFalse(os.path.exists(out))

    def test_bad_arguments(self):
        src = self.save(noise("RGB", 6, 4, seed=1), "in.png")
        out = self.path("out.png")
        cases = [
            (("--rect", "6,0,1,1"), "does not fit in the 6x4 picture"),
            (("--rect", "0,0,7,1"), "does not fit"),
            (("--rect", "0,3,1,2"), "does not fit"),
            (("--rect", "0,0,0,1"), "is empty"),
            (("--rect", "1,2,3"), "X,Y,W,H"),
            (("--rect", "-1,0,1,1"), "X,Y,W,H"),
            (("--rect",), "wants a value"),
            (("--background", "12345"), "RRGGBB"),
            (("--background", "GG0000"), "RRGGBB"),
            (("--colour", "000000"), "unknown option --colour"),
            (("--rect", "0,0,1234567890,1"), "W 1234567890 is out of range"),
            (("--rect", "0,0,1,1", "--rect", "1,1,1,1"), "--rect given twice"),
        ]
        for options, message in cases:
            code, stdout, err = self.host("run", plugin("Rowveil"), src, out, *options, inputs=[src])
            self.assert_one_line_failure(code, stdout, err, 2, message)
            self.assertFalse(os.path.exists(out), options)

    def test_names_that_begin_with_a_dash_follow_a_double_dash(self):
        img = noise("RGB", 3, 2, seed=4)
        self.save(img, "-in.png")
        code, _, err = self.host("run", plugin("Swapeye"), "--", "-in.png", "--out.png", cwd=self.dir)
        self.assertEqual(code, 0, err)
        result = open_picture(self.path("--out.png"))
        want = expected("Swapeye", img)
        for y in range(img.height):
            for x in range(img.width):
                self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)))

    def test_output_may_not_be_the_input(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        os.link(src, self.path("link.png"))
        for spelling in (src, windows_path(src), "./in.png", "in.png", "link.png"):
            code, stdout, err = self.host("run", plugin("Swapeye"), "in.png", spelling, inputs=[src],
                                          cwd=self.dir)
            self.assert_one_line_failure(code, stdout, err, 2, "is the input picture")

    def test_pictures_beyond_the_interface_limit(self):
        for size in ((32768, 1), (1, 32768)):
            src = self.save(Image.new("RGB", size), "big.png")
            out = self.path("out.png")
            code, stdout, err = self.host("run", plugin("Swapeye"), src, out, inputs=[src])
            self.assert_one_line_failure(code, stdout, err, 1, "at most 32767 pixels a side")
            self.assertFalse(os.path.exists(out))

    def test_usage(self):
        code, _, err = self.host()
        self.assertEqual(code, 2)
        self.assertIn("usage:", err)
        code, out, _ = self.host("help")
        self.assertEqual(code, 0)
        self.assertIn("run PLUGIN.8bf IN OUT", out)
        code, out, err = self.host("paint")
        self.assert_one_line_failure(code, out, err, 2, 'unknown command "paint"')
        code, out, err = self.host("run", plugin("Swapeye"), "in.png")
        self.assert_one_line_failure(code, out, err, 2, "PLUGIN.8bf IN OUT")


class BadFiles(HostTestCase):
    def test_files_that_are_not_what_they_should_be(self):
        good = self.save(noise("RGB", 4, 4, seed=1), "good.png")
        text = self.path("notes.txt")
        with open(text, "w") as f:
            f.write("not a picture, not a module\n")
        empty = self.path("empty.png")
        open(empty, "wb").close()
        truncated = self.path("truncated.png")
        with open(good, "rb") as f, open(truncated, "wb") as g:
            g.write(f.read()[:60])
        os.makedirs(self.path("folder.png"))
        cases = [
            ("a missing module", self.path("nothing.8bf"), good, "no such file"),
            ("a missing picture", plugin("Swapeye"), self.path("nothing.png"), "no such file"),
            ("a text file as picture", plugin("Swapeye"), text, "not a picture this host reads"),
            ("an empty picture file", plugin("Swapeye"), empty, "not a picture this host reads"),
            ("a cut-off PNG", plugin("Swapeye"), truncated, "cannot decode"),
            ("a folder as picture", plugin("Swapeye"), self.path("folder.png"), "is a folder"),
            ("a text file as module", text, good, "not a Windows module"),
            ("a program as module", HOST_EXE, good, "not a filter module"),
            ("a test program as module", NON_FILTER, good, "not a filter module"),
        ]
        for what, module, picture, message in cases:
            out = self.path("out.png")
            inputs = [p for p in (module, picture) if os.path.isfile(p)]
            code, stdout, err = self.host("run", module, picture, out, inputs=inputs)
            self.assert_one_line_failure(code, stdout, err, 1, message)
            self.assertFalse(os.path.exists(out), what)

    def test_a_cancelled_run_writes_nothing(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        code, _, err = self.host("run", fake("cancel"), src, out, inputs=[src])
        self.assertEqual(code, 1)
        self.assertIn("Cancel stopped with result -128 (cancelled); nothing written", err)
        self.assertFalse(os.path.exists(out))

    def test_a_misbehaving_module_is_reported(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        code, _, err = self.host("run", fake("stray"), src, out, inputs=[src])
        self.assertEqual(code, 1)
        self.assertIn("Stray misbehaved: ", err)
        self.assertIn("(0,4)-(4,5) lies outside the image", err)
        self.assertIn("nothing written", err)
        self.assertFalse(os.path.exists(out))

    def test_an_existing_output_is_replaced_only_on_success(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        with open(out, "wb") as f:
            f.write(b"old")
        code, _, _ = self.host("run", fake("cancel"), src, out, inputs=[src])
        self.assertEqual(code, 1)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"old")
        code, _, err = self.host("run", plugin("Swapeye"), src, out, inputs=[src])
        self.assertEqual(code, 0, err)
        self.assertEqual(open_picture(out).size, (4, 4))


class Info(HostTestCase):
    def fields(self, module, resources=None):
        code, out, err = self.host("info", module, inputs=[module])
        self.assertEqual(code, 0, err)
        fields, cases, section = {}, {}, None
        for line in out.splitlines():
            if line.startswith("  ") and section == "filter cases":
                words = line.split()
                cases[int(words[0])] = words[-1]
            elif line.startswith("  ") and section == "resources" and resources is not None:
                # "  TYPE  NAME  language L, N bytes"; a type may be two words.
                match = re.match(r"^\s+(.+?)\s+(\S+)\s+language \d+, \d+ bytes$", line)
                self.assertIsNotNone(match, line)
                resources.append(match.groups())
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
                section = key
        return fields, cases

    def test_each_real_module(self):
        for name in MODULES:
            fields, cases = self.fields(plugin(name))
            self.assertEqual(fields["name"], name)
            self.assertEqual(fields["category"], "Velloway")
            self.assertEqual(fields["version"], "4.0")
            self.assertEqual(fields["entry point"], "ENTRYPOINT")
            self.assertEqual(fields["image modes"], "Grayscale, RGB")
            self.assertEqual(fields["kind"], "'8BFM' (filter)")
            editable = "declined" if oracle.facts(name)["edits"] == "colour" else "accepted"
            self.assertEqual(cases, {1: "accepted", 2: "accepted", 3: "accepted", 4: editable,
                                     5: editable, 6: "accepted", 7: "accepted"}, name)

    def test_lists_the_resources(self):
        resources = []
        self.fields(plugin("Checkerveil"), resources)
        for wanted in (("PIPL", "#16000"), ("dialog", "ABOUTBOX"), ("dialog", "REFUSAL1"),
                       ("bitmap", "#104"), ("icon group", "#148"), ("strings", "#1001")):
            self.assertIn(wanted, resources)

    def test_another_case_table(self):
        fields, cases = self.fields(fake("no_entry"))
        self.assertEqual(fields["name"], "Noentr")
        self.assertEqual(fields["image modes"], "Grayscale")
        self.assertEqual(cases, {1: "accepted", 2: "declined", 3: "declined", 4: "declined",
                                 5: "declined", 6: "declined", 7: "declined"})

    def test_not_a_filter(self):
        for module, message in ((NON_FILTER, "not a filter module"),
                                (self.path("missing.8bf"), "no such file")):
            code, out, err = self.host("info", module)
            self.assert_one_line_failure(code, out, err, 1, message)
        code, out, err = self.host("info")
        self.assert_one_line_failure(code, out, err, 2, "info wants one argument")


class DataSafety(HostTestCase):
    def leftovers(self, folder, expected):
        """Every file in `folder` is one of `expected`: no temporary or partial file remains."""
        self.assertEqual(sorted(os.listdir(folder)), sorted(expected))

    def test_a_full_disk_leaves_the_previous_output_as_it_was(self):
        src = self.save(noise("RGB", 300, 300, seed=9), "in.png")  # noise: a PNG of ~270 KB
        disk = self.path("small-disk")
        os.makedirs(disk)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "tmpfs", disk],
                          capture_output=True).returncode != 0:
            self.skipTest("a small disk needs root (mount -t tmpfs)")
        self.addCleanup(subprocess.run, ["umount", disk])
        out = os.path.join(disk, "o.png")
        with open(out, "wb") as f:
            f.write(b"the previous result")
        code, stdout, err = self.host("run", plugin("Swapeye"), src, out, inputs=[src])
        line = self.assert_one_line_failure(code, stdout, err, 1, out + ": cannot write: the disk is full")
        self.assertIn("the previous file, if any, is unchanged", line)
        self.assertNotRegex(line, r"error \d+")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"the previous result")
        self.leftovers(disk, ["o.png"])
        # With room again, the same run replaces it.
        os.remove(out)
        small = self.save(noise("RGB", 20, 20, seed=9), "small.png")
        code, _, err = self.host("run", plugin("Swapeye"), small, out, inputs=[small])
        self.assertEqual(code, 0, err)
        self.assertEqual(open_picture(out).getpixel((3, 4)),
                         expected("Swapeye", noise("RGB", 20, 20, seed=9)).getpixel((3, 4)))
        self.leftovers(disk, ["o.png"])

    def test_a_failed_run_leaves_no_file_behind(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        for module in (fake("cancel"), fake("stray"), fake("crash")):
            code, _, _ = self.host("run", module, src, self.path("out.png"), inputs=[src])
            self.assertEqual(code, 1, module)
            self.leftovers(self.dir, ["in.png"])

    def test_windows_device_names_are_refused(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        os.makedirs(self.path("sub"))
        devices = [("nul", "NUL"), ("NUL", "NUL"), ("nul.png", "NUL"), ("Nul.PNG", "NUL"),
                   ("com1.png", "COM1"), ("COM9.tga", "COM9"), ("aux.png", "AUX"),
                   ("lpt1", "LPT1"), ("LPT9.png.png", "LPT9"), ("con", "CON"), ("prn.bmp", "PRN"),
                   ("sub/aux.png", "AUX"), ("sub\\con.png", "CON"), ("nul .png", "NUL"),
                   ("conout$", "CONOUT$"), ("NUL:", "NUL"), (windows_path(self.path("sub")) + "\\com2.jpg", "COM2")]
        for name, device in devices:
            for role in ("output", "input"):
                args = (src, name) if role == "output" else (name, self.path("out.png"))
                code, stdout, err = self.host("run", plugin("Swapeye"), *args, inputs=[src], cwd=self.dir)
                line = self.assert_one_line_failure(code, stdout, err, 2, "names the Windows device " + device)
                self.assertIn(name, line)
                self.leftovers(self.dir, ["in.png", "sub"])
                self.leftovers(self.path("sub"), [])
        # Names that only look alike are files like any other.
        for name in ("com10.png", "lpt0.png", "nully.png", "console.png", "prn-1.png", "auxiliary.png"):
            code, _, err = self.host("run", plugin("Swapeye"), "in.png", name, inputs=[src], cwd=self.dir)
            self.assertEqual(code, 0, name + ": " + err)
            self.assertEqual(open_picture(self.path(name)).size, (4, 4), name)


class FileNames(HostTestCase):
    """Names Windows folds onto another: what a run writes gets exactly the name typed, or the
    run is refused before any work, naming both; a file the user did not name is never
    replaced."""

    @staticmethod
    def wine_short_name(name):
        """The 8.3 name Wine answers to for a long name: four characters, '~', a 15-bit hash of
        the name in three letters or digits, and the extension's first three."""
        letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"
        low = name.lower()
        h = 0xBEEF
        for a, b in zip(low, low[1:]):
            h = ((h << 3) ^ (h >> 5) ^ ord(a) ^ (ord(b) << 8)) & 0xFFFF
        h = ((h << 3) ^ (h >> 5) ^ ord(low[-1])) & 0xFFFF
        stem, ext = name[:name.rindex(".")], name[name.rindex(".") + 1:]
        head = stem[:4].upper()
        return (head + "~" * (5 - len(head)) + letters[(h >> 10) & 31] + letters[(h >> 5) & 31] +
                letters[h & 31] + "." + ext[:3].upper())

    def test_an_output_spelled_otherwise_never_replaces_another_file(self):
        img = noise("RGB", 3, 2, seed=6)
        src = self.save(img, "in.png")
        other = self.save(Image.new("RGB", (1, 1), (1, 2, 3)), "result.png")
        long_name = "result-of-a-long-name.png"
        long_file = self.save(Image.new("RGB", (1, 1), (4, 5, 6)), long_name)
        short = self.wine_short_name(long_name)
        self.assertEqual(short, "RESU~I3E.PNG")
        cases = [(("Result.png",), "Result.png", "result.png"), (("RESULT.PNG",), "RESULT.PNG", "result.png"),
                 (("out.png", "--trace", "Result.png"), "Result.png", "result.png"),
                 ((short,), short, long_name)]
        for args, typed, existing in cases:
            with self.subTest(args):
                code, out, err = self.host("run", plugin("Swapeye"), "in.png", *args,
                                           inputs=[src, other, long_file], cwd=self.dir)
                line = self.assert_one_line_failure(code, out, err, 2,
                                                    typed + ": names the existing file " + existing)
                self.assertIn("would be replaced", line)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", long_name, "result.png"])
        # Typed exactly, the file is the one named: replaced.
        code, _, err = self.host("run", plugin("Swapeye"), "in.png", "result.png", inputs=[src], cwd=self.dir)
        self.assertEqual(code, 0, err)
        result = open_picture(other)
        want = expected("Swapeye", img)
        for y in range(img.height):
            for x in range(img.width):
                self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)))

    def test_names_ending_in_a_space_or_a_dot_are_refused_before_any_work(self):
        img = noise("RGB", 3, 2, seed=7)
        src = self.save(img, "in.png")
        spaced = self.save(img, "photo.png ", format="PNG")
        other = self.save(img, "result.png")
        plugin_copy = self.path("Swapeye.8bf.")
        shutil.copy(plugin("Swapeye"), plugin_copy)
        listing = sorted(os.listdir(self.dir))
        cases = [
            ("an input ending in a space", ["photo.png ", "out.png"], "photo.png ", "a space"),
            ("an output ending in a space", ["in.png", "out.png "], "out.png ", "a space"),
            ("an output ending in a dot", ["in.png", "out.png."], "out.png.", "a dot"),
            ("an existing file's name and a dot", ["in.png", "result.png."], "result.png.", "a dot"),
            ("a trace ending in a dot", ["in.png", "out.png", "--trace", "t.txt."], "t.txt.", "a dot"),
        ]
        for what, args, name, ending in cases:
            with self.subTest(what):
                code, out, err = self.host("run", plugin("Swapeye"), *args, inputs=[src, spaced, other],
                                           cwd=self.dir)
                line = self.assert_one_line_failure(code, out, err, 2,
                                                    '"%s": Windows drops the' % name)
                self.assertIn("a name ending in %s cannot be used" % ending, line)
                self.assertEqual(sorted(os.listdir(self.dir)), listing)
        code, out, err = self.host("run", "Swapeye.8bf.", "in.png", "out.png", cwd=self.dir)
        self.assert_one_line_failure(code, out, err, 2, "a name ending in a dot cannot be used")
        code, out, err = self.host("info", "Swapeye.8bf.", cwd=self.dir)
        self.assert_one_line_failure(code, out, err, None, "a name ending in a dot cannot be used")


class Messages(HostTestCase):
    def test_names_outside_latin_1(self):
        img = noise("RGB", 5, 3, seed=4)
        folder = self.path("日本語")
        os.makedirs(folder)
        src = os.path.join(folder, "фото.png")
        img.save(src)
        module = os.path.join(folder, "фильтр Ωμέγα.8bf")
        shutil.copy(plugin("Swapeye"), module)
        out = os.path.join(folder, "результат.png")
        trace = os.path.join(folder, "след.txt")
        code, stdout, err = self.host("run", module, src, out, "--trace", trace, inputs=[src, module], raw=True)
        self.assertEqual(code, 0, err.decode("utf-8"))
        self.assertIn(("Swapeye: wrote " + out).encode("utf-8"), stdout)
        result = open_picture(out)
        want = expected("Swapeye", img)
        for y in range(3):
            for x in range(5):
                self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)))
        with open(trace, encoding="utf-8") as f:
            self.assertIn("фото.png", f.readline())
        code, stdout, _ = self.host("info", module, raw=True)
        self.assertEqual(code, 0)
        self.assertIn(("file:         " + module).encode("utf-8"), stdout)
        missing = os.path.join(folder, "нет.png")
        code, stdout, err = self.host("run", module, missing, out, raw=True)
        self.assert_one_line_failure(code, stdout.decode(), err.decode("utf-8"), 1, missing + ": no such file")

    def test_every_file_may_lie_past_260_characters(self):
        # Windows' old limit for a whole path: the module, the input, the output and the trace
        # all lie deeper, named absolutely and relative to a current folder within the limit.
        img = noise("RGB", 4, 3, seed=5)
        folder = os.path.join(self.dir, "ü" * 100, "long folder " + "l" * 120)
        os.makedirs(folder)
        module = os.path.join(folder, "Swapeye.8bf")
        shutil.copy(plugin("Swapeye"), module)
        src = os.path.join(folder, "in.png")
        img.save(src)
        self.assertGreater(len(windows_path(module)), 260)
        inner = os.path.relpath(folder, self.dir)
        want = expected("Swapeye", img)
        for cwd, names in ((None, (module, src, os.path.join(folder, "out.png"), os.path.join(folder, "t.txt"))),
                           (self.dir, tuple(os.path.join(inner, n) for n in ("Swapeye.8bf", "in.png", "out2.png",
                                                                            "t2.txt")))):
            code, stdout, err = self.host("run", names[0], names[1], names[2], "--trace", names[3],
                                          inputs=[src, module], cwd=cwd)
            self.assertEqual(code, 0, err)
            result = open_picture(os.path.join(self.dir, names[2]))
            for y in range(3):
                for x in range(4):
                    self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)))
            with open(os.path.join(self.dir, names[3]), encoding="utf-8") as f:
                self.assertIn("progress(done 2, total 4)", f.read())
            code, stdout, err = self.host("info", names[0], inputs=[module], cwd=cwd)
            self.assertEqual(code, 0, err)
            self.assertIn("category:     Velloway", stdout)
            self.assertRegex(stdout, r"(?m)^  bitmap +#\d+")
            self.assertEqual(err, "")

    def test_output_is_checked_before_any_work(self):
        src = self.save(noise("RGB", 8, 8, seed=1), "in.png")
        os.makedirs(self.path("a folder.png"))
        locked = self.path("locked.png")
        with open(locked, "wb") as f:
            f.write(b"keep")
        os.chmod(locked, 0o444)  # Wine shows a file without write bits as read-only
        cases = [
            (self.path("missing/out.png"), "does not exist"),
            (self.path("a folder.png"), "is a folder"),
            (locked, "is read-only"),
            (self.path("x" * 300 + ".png"), "the name is too long"),
            (self.path("what?.png"), "not a valid file name"),
            (self.path("a<b.png"), "not a valid file name"),
        ]
        for out, message in cases:
            for trace in (False, True):
                args = (src, self.path("ok.png"), "--trace", out) if trace else (src, out)
                code, stdout, err = self.host("run", plugin("Swapeye"), *args, inputs=[src])
                line = self.assert_one_line_failure(code, stdout, err, 1, message)
                # Refused before the picture is read: no stage line came first.
                self.assertEqual(err.strip(), line, err)
                self.assertNotRegex(line, r"error \d+")
                self.assertFalse(os.path.exists(self.path("ok.png")))
        with open(locked, "rb") as f:
            self.assertEqual(f.read(), b"keep")

    def test_messages_say_what_is_wrong_in_words(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        cases = [
            ("run", plugin("Swapeye"), self.path("no/such/in.png"), self.path("o.png"), "in.png: no such folder"),
            ("run", plugin("Swapeye"), self.path("nothing.png"), self.path("o.png"), "nothing.png: no such file"),
            ("run", self.path("no/Swapeye.8bf"), src, self.path("o.png"), "Swapeye.8bf: no such folder"),
            ("info", self.path("nothing.8bf"), "nothing.8bf: no such file"),
            ("about", self.path("nothing.8bf"), "nothing.8bf: no such file"),
        ]
        for *args, message in cases:
            code, stdout, err = self.host(*args, inputs=[src])
            line = self.assert_one_line_failure(code, stdout, err, 1, message)
            self.assertNotRegex(line, r"error \d+", args)

    def test_about_needs_a_display(self):
        # In a Wine session of its own: one whose desktop was made without a display would
        # keep every later About box of the session from opening.
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["VELLOWAY_WINEPREFIX"] = os.environ["VELLOWAY_WINEPREFIX_NO_DISPLAY"]
        code, stdout, err = self.host("about", plugin("Swapeye"), env=env)
        self.assert_one_line_failure(code, stdout, err, 1, "the About box needs a display")

    def test_about_and_run_refuse_a_module_without_property_list(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        module = fake("no_pipl")
        for args in (("about", module), ("run", module, src, self.path("o.png")), ("info", module)):
            code, stdout, err = self.host(*args, inputs=[module, src])
            self.assert_one_line_failure(code, stdout, err, 1, "not a filter module (no property list")
            self.assertNotIn("About called", stdout)  # none of its code ran

    def test_progress_in_a_log_is_whole_lines_by_stage(self):
        src = self.save(noise("RGB", 6, 40, seed=1), "in.png")
        out = self.path("out.png")
        code, stdout, err = self.host("run", plugin("Rowveil"), src, out, inputs=[src], raw=True)
        self.assertEqual(code, 0, err)
        self.assertNotIn(b"\r", stdout + err)
        self.assertEqual(err.decode().split("\n"),
                         ["Rowveil: reading " + src] +
                         ["Rowveil: filtering %3d%%" % p for p in range(0, 101, 10)] +
                         ["Rowveil: writing " + out, ""])
        self.assertEqual(stdout.decode(), "Rowveil: wrote %s (6x40, RGB, filter case 1)\n" % out)
        code, stdout, _ = self.host("help", raw=True)
        self.assertNotIn(b"\r", stdout)
        self.assertTrue(stdout.endswith(b"\n"))

    def test_exit_codes_are_listed_in_the_readme(self):
        code, stdout, _ = self.host("help")
        self.assertEqual(code, 0)
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        listed = dict(re.findall(r"^\| (\d+) \| (.+?) \|$", readme, re.M))
        self.assertEqual(sorted(listed, key=int), ["0", "1", "2", "3", "129", "130", "143"])
        for number, words in (("0", "done"), ("1", "failed"), ("2", "bad arguments"), ("3", "declined"),
                              ("130", "cancelled"), ("143", "stopped by SIGTERM"), ("129", "stopped by SIGHUP")):
            self.assertIn(words, listed[number])
            self.assertIn(number + " " + words, " ".join(stdout.split()))

    def test_the_32_bit_host_is_large_address_aware(self):
        import pefile
        pe = pefile.PE(HOST_EXE, fast_load=True)
        aware = bool(pe.FILE_HEADER.Characteristics & 0x0020)
        self.assertEqual(aware, True, "IMAGE_FILE_LARGE_ADDRESS_AWARE")
        self.assertEqual(pe.FILE_HEADER.Machine, 0x14C if ARCH == "x86" else 0x8664)


@unittest.skipUnless(os.environ.get("DISPLAY"), "no display for the About box")
class AboutBox(HostTestCase):
    """The About command on the display (ctest runs it alone there: a second box on the screen
    would be photographed with it)."""

    def test_about_answers_whether_the_box_was_shown(self):
        # On the display: a real module's box opens, is photographed and closed, and the call
        # succeeds; a module whose box cannot be made (no template) fails, saying so.
        shot = self.path("box.png")
        code, stdout, err = self.host("about", plugin("Swapeye"), "--screenshot", shot)
        self.assertEqual((code, err), (0, ""), stdout)
        with Image.open(shot) as img:
            self.assertGreater(img.width, 200)
            self.assertGreater(img.height, 100)
        no_template = os.path.join(BUILD, "tests", "modules", "NoAboutBox.8bf")
        code, stdout, err = self.host("about", no_template)
        self.assert_one_line_failure(code, stdout, err, 1, "the About box could not be shown")


class Watch(HostTestCase):
    def test_a_crashing_module_is_reported(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        code, stdout, err = self.host("run", fake("crash"), src, out, inputs=[src])
        line = self.assert_one_line_failure(code, stdout, err, 1,
                                            "Crash crashed during its Continue call: access violation (writing address 0x")
        self.assertRegex(line, r"\) in fake_crash\.8bf at offset 0x[0-9a-f]+; nothing written$")
        self.assertFalse(os.path.exists(out))

    def test_a_crash_in_the_hosts_own_decoding_is_named_as_the_hosts(self):
        # The rows are decoded ahead of the module on a thread of the host's: a fault there is
        # the host's, whatever the module is doing, and the previous output stays.
        src = self.save(noise("RGB", 40, 30, seed=2), "in.png")
        out = self.path("out.png")
        Image.new("RGB", (2, 2)).save(out)
        before = sha256(out)
        done = subprocess.run(["bash", WINE_RUN, DECODER_FAULT_EXE, "run", plugin("Swapeye"), src, out],
                              capture_output=True, timeout=300)
        line = self.assert_one_line_failure(done.returncode, done.stdout.decode(), done.stderr.decode(), 1,
                                            "velloway-host itself crashed (a fault of this program, not of "
                                            "the module): access violation (writing address 0x")
        self.assertNotIn("Swapeye crashed", line)
        self.assertEqual(sha256(out), before)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.png"])

    def test_a_module_that_does_not_return_is_stopped(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        started = time.monotonic()
        code, stdout, err = self.host("run", fake("hang"), src, out, "--timeout", "2", inputs=[src])
        elapsed = time.monotonic() - started
        self.assert_one_line_failure(code, stdout, err, 1,
                                     "Hang did not return from its Continue call within 2 s (--timeout); "
                                     "stopped it, nothing written")
        self.assertFalse(os.path.exists(out))
        self.assertLess(elapsed, 60)

    def test_a_long_run_of_quick_calls_is_not_stopped(self):
        # 3000 rows take longer than a second in all, but no one call comes near it.
        img = noise("L", 2, 3000, seed=3)
        result = self.run_filter("Rowveil", img, "--timeout", "1")
        want = expected("Rowveil", img)
        for y in (0, 1, 2998, 2999):
            self.assertEqual(result.getpixel((0, y)), want.getpixel((0, y)))

    def test_timeout_arguments(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        for value in ("0", "-1", "abc", "1.5", ""):
            code, stdout, err = self.host("run", plugin("Swapeye"), src, self.path("o.png"), "--timeout", value)
            self.assert_one_line_failure(code, stdout, err, 2, "--timeout wants whole seconds")


class Endings(HostTestCase):
    """How a run ends when the user stops it, and that it ends when the program does."""

    def start(self, *args):
        """The host in a process group of its own, as a terminal runs it, its stderr read as it
        comes (the wrapper hands Wine the caller's own pipes when it is not asked to retry)."""
        env = dict(os.environ)
        env.pop("VELLOWAY_RETRY_SILENT_START", None)
        return subprocess.Popen(["bash", WINE_RUN, HOST_EXE, *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True, env=env)

    def wait_for_line(self, process, pattern):
        """Reads stderr up to a line matching `pattern`; returns what was read."""
        seen = b""
        while True:
            line = process.stderr.readline()
            self.assertTrue(line, "the host ended before %r: %r" % (pattern, seen))
            seen += line
            if re.search(pattern, line.decode(errors="replace")):
                return seen

    def finish(self, process, seen):
        out, err = process.communicate(timeout=120)
        return process.returncode, out.decode(errors="replace"), (seen + err).decode(errors="replace")

    def test_ctrl_c_cancels_the_run_as_a_hosts_cancel_does(self):
        # The stand-in asks the host whether to stop before each of its rows, a tenth of a second
        # apart: it can only end early by being told to.
        src = self.save(noise("RGB", 3, 600, seed=1), "in.png")
        for existing in (True, False):
            out = self.output_path("out.png", existing)
            process = self.start("run", fake("slow"), src, out)
            seen = self.wait_for_line(process, r"^Slow: filtering +\d+%")
            os.killpg(process.pid, signal.SIGINT)
            code, stdout, err = self.finish(process, seen)
            line = self.assert_one_line_failure(code, stdout, err, 130)
            self.assertEqual(line, "velloway-host: Slow: cancelled (Ctrl-C), the module stopped with -128 "
                             "(cancelled); nothing written, %s %s" % (out, "left as it was" if existing else "not made"),
                             err)
            self.assertNotIn("filtering 100%", err)
            if existing:
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"the previous output")
            else:
                self.assertFalse(os.path.exists(out))
            self.assertEqual(sorted(os.listdir(self.dir)), ["in.png"] + (["out.png"] if existing else []))

    def test_ctrl_c_ends_a_batch_leaving_only_whole_pictures(self):
        # Pictures through the slow stand-in (two seconds each), one thread and three: Ctrl-C once
        # one is written ends the batch at once, with each output whole or absent, and the message
        # is the last line, after every worker's progress.
        for jobs, count in ((1, 3), (3, 6)):
            with self.subTest(jobs=jobs):
                names = ["p%d-%d.png" % (jobs, i) for i in range(count)]
                for i, name in enumerate(names):
                    self.save(noise("RGB", 3, 20, seed=i), name)
                out_dir = self.path("out-%d" % jobs)
                os.makedirs(out_dir)
                process = self.start("run", fake("slow"), *[self.path(n) for n in names], "--out-dir",
                                     out_dir, "--jobs", str(jobs))
                seen = self.wait_for_line(process, r"[1-9] of %d pictures done" % count)
                os.killpg(process.pid, signal.SIGINT)
                code, stdout, err = self.finish(process, seen)
                self.assertEqual(code, 130, err)
                lines = [line for line in err.split("\n") if line.strip()]
                written = sorted(os.listdir(out_dir))
                # The last line says how many pictures were written, as the folder holds them.
                said = "velloway-host: cancelled (Ctrl-C); %d of %d picture(s) written to %s, each whole, " \
                       "the rest not" % (len(written), count, out_dir)
                self.assertEqual(lines[-1], said, err)
                self.assertEqual([line for line in lines if line.startswith("velloway-host: ")], [said], err)
                self.assertTrue(written, "no picture was written before Ctrl-C")
                if jobs == 1:
                    self.assertIn(names[0], written)
                self.assertLess(len(written), count, "the batch ran on after Ctrl-C")
                self.assertTrue(set(written) <= set(names), written)  # nothing temporary left
                for name in written:
                    self.assertEqual(open_picture(os.path.join(out_dir, name)).size, (3, 20), name)

    def test_a_second_ctrl_c_ends_at_once(self):
        # The stand-in never returns from its call: only the second Ctrl-C can end the run.
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        out = self.path("out.png")
        process = self.start("run", fake("hang"), src, out)
        seen = self.wait_for_line(process, r"^Hang: filtering +0%")
        os.killpg(process.pid, signal.SIGINT)
        time.sleep(1)
        self.assertIsNone(process.poll(), "one Ctrl-C asks; it does not end the program")
        os.killpg(process.pid, signal.SIGINT)
        code, stdout, err = self.finish(process, seen)
        self.assert_one_line_failure(code, stdout, err, 130,
                                     "Hang: stopped at once (a second Ctrl-C); nothing written, %s not made" % out)
        self.assertEqual(os.listdir(self.dir), ["in.png"])

    def test_a_second_ctrl_c_during_the_final_write_says_what_became_of_the_output(self):
        # Two Ctrl-Cs 50 ms apart once the write shows: the write under way ends, and the line
        # tells what is on disk then, the new picture or the previous file.
        img = Image.frombytes("RGB", (3000, 2000), random.Random(5).randbytes(3000 * 2000 * 3))
        src = self.save(img, "in.png", compress_level=1)
        out = self.output_path("out.bmp", existing=True)
        process = self.start("run", plugin("Checkerveil"), src, out)
        seen = self.wait_for_line(process, r"^Checkerveil: writing ")
        os.killpg(process.pid, signal.SIGINT)
        time.sleep(0.05)
        os.killpg(process.pid, signal.SIGINT)
        code, stdout, err = self.finish(process, seen)
        with open(out, "rb") as f:
            replaced = f.read() != b"the previous output"
        if code == 0:  # both came after the program had ended its write and said so
            self.assertTrue(replaced)
            self.assertIn("wrote " + out, stdout)
        else:
            lines = [line for line in err.split("\n") if line.strip()]
            self.assertEqual(code, 130, err)
            if replaced:
                self.assertEqual(lines[-1], "velloway-host: Checkerveil: stopped at once (a second Ctrl-C), "
                                 "after %s was written whole" % out, err)
            else:
                self.assertEqual(lines[-1], "velloway-host: Checkerveil: stopped at once (a second Ctrl-C); "
                                 "nothing written, %s left as it was" % out, err)
                self.assertNotIn("wrote", stdout)
        if replaced:
            self.assertEqual(open_picture(out).size, (3000, 2000))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.bmp"])

    def test_term_and_hangup_through_the_wrapper_end_the_run_as_ctrl_c_does(self):
        # What `timeout`, a service manager or a closing terminal sends, to the wrapper's process
        # group: the run is cancelled, the file beside the output removed, one line, the
        # signal's exit code.
        src = self.save(noise("RGB", 3, 600, seed=1), "in.png")
        for sig, code, says in ((signal.SIGTERM, 143, "stopped (SIGTERM)"), (signal.SIGHUP, 129, "stopped (SIGHUP)"),
                                (signal.SIGINT, 130, "cancelled (Ctrl-C)")):
            with self.subTest(sig.name):
                out = self.output_path("out.png", True)
                process = self.wrapper("run", fake("slow"), src, out)
                seen = self.wait_for_line(process, r"^Slow: filtering +\d+%")
                os.killpg(process.pid, sig)
                got, stdout, err = self.finish(process, seen)
                line = self.assert_one_line_failure(got, stdout, err, code)
                self.assertEqual(line, "velloway-host: Slow: %s, the module stopped with -128 (cancelled); "
                                 "nothing written, %s left as it was" % (says, out), err)
                self.assertEqual(open(out, "rb").read(), b"the previous output")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.png"])

    def test_term_and_hangup_end_a_batch_as_ctrl_c_does(self):
        # The batch tells its workers of the signal: each ends after the write under way, and the
        # batch's one last line counts the pictures written, each whole.
        names = ["b%d.png" % i for i in range(4)]
        for i, name in enumerate(names):
            self.save(noise("RGB", 3, 20, seed=i), name)
        for sig, code, says in ((signal.SIGTERM, 143, "stopped (SIGTERM)"), (signal.SIGHUP, 129, "stopped (SIGHUP)")):
            with self.subTest(sig.name):
                out_dir = self.path("out-" + sig.name)
                os.makedirs(out_dir)
                process = self.wrapper("run", fake("slow"), *[self.path(n) for n in names], "--out-dir", out_dir,
                                       "--jobs", "2")
                seen = self.wait_for_line(process, r"[1-9] filtering")
                os.killpg(process.pid, sig)
                got, stdout, err = self.finish(process, seen)
                self.assertEqual(got, code, err)
                lines = [line for line in err.split("\n") if line.strip()]
                written = sorted(os.listdir(out_dir))
                said = "velloway-host: %s; %d of 4 picture(s) written to %s, each whole, the rest not" % (
                    says, len(written), out_dir)
                self.assertEqual(lines[-1], said, err)
                self.assertEqual([line for line in lines if line.startswith("velloway-host: ")], [said], err)
                self.assertLess(len(written), 4, "the batch ran on after the signal")
                self.assertTrue(set(written) <= set(names), written)  # nothing temporary left
                for name in written:
                    self.assertEqual(open_picture(os.path.join(out_dir, name)).size, (3, 20), name)

    def own_prefix(self):
        """A linked copy of the build's prefix, for a Wine server of the test's own."""
        prefix = self.path("prefix")
        subprocess.run(["cp", "-al", os.environ["VELLOWAY_WINEPREFIX"], prefix], check=True)
        # Wine rewrites its registry files in place: the copy's own, or its server would write
        # into the build prefix's.
        for name in os.listdir(prefix):
            if name.endswith(".reg"):
                shutil.copy2(os.path.join(prefix, name), os.path.join(prefix, name + ".own"))
                os.replace(os.path.join(prefix, name + ".own"), os.path.join(prefix, name))
        return prefix

    @staticmethod
    def wrapper(*args, **env):
        """tools/velloway-host.sh over the build, in a session of its own as a terminal runs it,
        its stderr read as it comes; `env` adds to the environment."""
        arch = ["--x86"] if ARCH == "x86" else []
        env = dict(os.environ, VELLOWAY_BUILD=BUILD, **env)
        env.pop("VELLOWAY_RETRY_SILENT_START", None)
        return subprocess.Popen(["bash", os.path.join(SOURCE, "tools", "velloway-host.sh"), *arch, *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True, env=env)

    def test_a_signal_before_the_program_begins_ends_it_as_it_starts(self):
        # The prefix's lock held, Wine cannot start the program: the signal comes while the
        # wrapper waits for it, and the program, once started, ends before it does anything.
        src = self.save(noise("RGB", 3, 20, seed=1), "in.png")
        prefix = self.own_prefix()
        try:
            for sig, code, says in ((signal.SIGTERM, 143, "stopped (SIGTERM)"), (signal.SIGHUP, 129, "stopped (SIGHUP)"),
                                    (signal.SIGINT, 130, "cancelled (Ctrl-C)")):
                with self.subTest(sig.name):
                    out = self.output_path("out.png", True)
                    with open(prefix + ".lock", "w") as lock:
                        fcntl.flock(lock, fcntl.LOCK_EX)
                        process = self.wrapper("run", fake("slow"), src, out, VELLOWAY_HOST_WINEPREFIX=prefix)
                        # Its signals are caught once it has started the Wine runner.
                        deadline = time.monotonic() + 60
                        while not any("wine-run.sh" in line for line in self.children(process.pid)):
                            self.assertLess(time.monotonic(), deadline, "the wrapper did not start Wine")
                            time.sleep(0.01)
                        os.killpg(process.pid, sig)
                        time.sleep(0.2)
                    got, stdout, err = self.finish(process, b"")
                    line = self.assert_one_line_failure(got, stdout, err, code)
                    self.assertEqual(line, "velloway-host: %s before the run began; nothing written" % says)
                    self.assertEqual(open(out, "rb").read(), b"the previous output")
                    self.assertEqual(sorted(os.listdir(self.dir)), ["in.png", "out.png", "prefix", "prefix.lock"])
        finally:
            subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix))

    def test_a_stop_while_the_batch_starts_its_workers_ends_it(self):
        # Signalled as soon as the program has begun, the batch is starting its eight workers:
        # a worker whose starter ends under it would be stuck for ever, holding the pipes.
        names = ["s%d.png" % i for i in range(8)]
        for i, name in enumerate(names):
            self.save(noise("RGB", 3, 20, seed=i), name)
        scratch = self.path("tmp")
        os.makedirs(scratch)
        for attempt in range(3):
            out_dir = self.path("out-%d" % attempt)
            os.makedirs(out_dir)
            process = self.wrapper("run", fake("slow"), *[self.path(n) for n in names], "--out-dir", out_dir,
                                   "--jobs", "8", TMPDIR=scratch)
            deadline = time.monotonic() + 60
            while not any(name.endswith(".taken") for _, _, files in os.walk(scratch) for name in files):
                self.assertLess(time.monotonic(), deadline, "the program did not begin")
                self.assertIsNone(process.poll(), "the program ended before it began")
                time.sleep(0.005)
            os.killpg(process.pid, signal.SIGTERM)
            got, stdout, err = self.finish(process, b"")
            self.assertEqual(got, 143, err)
            lines = [line for line in err.split("\n") if line.strip()]
            self.assertEqual(lines[-1], "velloway-host: stopped (SIGTERM); 0 of 8 picture(s) written to %s, each "
                             "whole, the rest not" % out_dir, err)
            self.assertEqual(os.listdir(out_dir), [])

    @staticmethod
    def children(pid):
        """The command lines of the processes whose parent is `pid`."""
        found = []
        for child in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % child) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                if parent == pid:
                    with open("/proc/%s/cmdline" % child, "rb") as f:
                        found.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            except (OSError, ValueError, IndexError):
                pass  # a process that ended meanwhile
        return found

    @staticmethod
    def holding(pipes):
        """The command lines of the processes that hold any of `pipes` open ("pipe:[inode]", or
        a file's path)."""
        holders = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                held = {os.readlink("/proc/%s/fd/%s" % (pid, fd)) for fd in os.listdir("/proc/%s/fd" % pid)}
                if held & pipes:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        holders.append(f.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                pass  # a process that ended meanwhile
        return holders

    def test_nothing_holds_the_callers_pipes_once_the_program_has_ended(self):
        # A server of its own (a linked copy of the prefix), so that it starts with this run: the
        # first program of a new server starts the prefix's services, which live on after it.
        prefix = self.own_prefix()
        env = dict(os.environ, VELLOWAY_WINEPREFIX=prefix)
        env.pop("VELLOWAY_RETRY_SILENT_START", None)
        try:
            for server in ("a new server", "the same server"):
                process = subprocess.Popen(["bash", WINE_RUN, HOST_EXE, "help"], stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, env=env)
                pipes = {"pipe:[%d]" % os.fstat(f.fileno()).st_ino for f in (process.stdout, process.stderr)}
                process.wait(timeout=120)
                # The server lets go of the program's handles as soon as it has seen it end; the
                # services would hold on until the server itself ends, as long as it lingers.
                deadline = time.monotonic() + 3
                while True:
                    holders = self.holding(pipes)
                    if not holders or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                out = process.stdout.read()
                process.stdout.close()
                process.stderr.close()
                self.assertEqual(process.returncode, 0, server)
                self.assertIn(b"usage: velloway-host", out, server)
                self.assertEqual(holders, [], server)
                # Nor the lock under which the services are started: it would hold up the next call.
                self.assertEqual(self.holding({prefix + ".lock"}), [], server)
        finally:
            subprocess.run(["wineserver", "-k"], env=dict(env, WINEPREFIX=prefix))


class HostProfiles(HostTestCase):
    """run --host NAME drives the module as a real host does; `hosts` lists the names."""

    NAMES = ["velloway", "psfilterpdn", "pspi", "pspi-vb6", "gimp-pspi", "8bf-host", "irfanview",
             "affinity", "photofiltre", "photoplus", "padded-rows"]

    def test_hosts_lists_every_profile(self):
        code, out, err = self.host("hosts")
        self.assertEqual(code, 0, err)
        self.assertEqual([line.split()[0] for line in out.splitlines() if line.strip()], self.NAMES)

    def test_every_profile_gives_the_formulas_pixels(self):
        img = noise("RGB", 7, 5, seed=21)
        for name in self.NAMES:
            with self.subTest(name):
                result = self.run_filter("Swapeye", img, "--host", name)
                # The VB6 editor hands its host an area one row and one column short.
                short = 1 if name == "pspi-vb6" else 0
                want = expected("Swapeye", img, area=(0, 0, img.width - short, img.height - short))
                for y in range(img.height):
                    for x in range(img.width):
                        self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)), "%s at %d,%d" % (name, x, y))

    def test_what_a_host_hands_the_veils_decides_their_pixels(self):
        img = noise("RGB", 8, 6, seed=22)
        # (profile, area as left, top, width, height, the colour a chosen pixel becomes)
        cases = [
            ("velloway", (1, 1, 5, 4), (200, 100, 50)),
            ("pspi", (1, 1, 5, 4), (0, 0, 0)),            # 8-bit colours: their high byte is 0
            ("pspi-vb6", (1, 1, 4, 3), (0, 0, 0)),        # and the area one short
            ("psfilterpdn", (0, 0, 8, 6), (200, 100, 50)),  # the whole picture, always
        ]
        for name, area, colour in cases:
            with self.subTest(name):
                result = self.run_filter("Rowveil", img, "--host", name, "--rect", "1,1,5,4",
                                         "--background", "C86432")
                want = expected("Rowveil", img, area=area, background=colour)
                for y in range(img.height):
                    for x in range(img.width):
                        self.assertEqual(result.getpixel((x, y)), want.getpixel((x, y)), "%s at %d,%d" % (name, x, y))

    def test_an_unknown_profile_is_refused_before_any_work(self):
        src = self.save(noise("RGB", 3, 3, seed=23), "in.png")
        code, out, err = self.host("run", plugin("Swapeye"), src, self.path("out.png"), "--host", "photoshop",
                                   inputs=[src])
        self.assert_one_line_failure(code, out, err, 2, "no such host profile")
        self.assertFalse(os.path.exists(self.path("out.png")))


class Trace(HostTestCase):
    def read_trace(self, path):
        with open(path) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "")
        heading = [line for line in lines if line.startswith("# ")]
        calls = [line for line in lines[:-1] if not line.startswith("# ")]
        for number, line in enumerate(calls, 1):
            self.assertRegex(line, r"^%d  [\w.]+\(.*\)( -> -?(0x)?[0-9a-f]+)?$" % number)
        return heading, [line.split("  ", 1)[1] for line in calls]

    def test_trace_lists_every_call_in_order(self):
        img = noise("RGB", 3, 2, seed=5)
        src = self.save(img, "in.png")
        trace = self.path("calls.txt")
        code, _, err = self.host("run", plugin("Swapeye"), src, self.path("o.png"), "--trace", trace, inputs=[src])
        self.assertEqual(code, 0, err)
        heading, calls = self.read_trace(trace)
        self.assertIn("Swapeye", heading[0])
        self.assertIn("3x2 RGB, filter case 1", heading[0])
        # One progress report a row, the total being the rows plus one, each row delivered
        # by advanceState after its request.
        progress = [c for c in calls if c.startswith("progress(")]
        self.assertEqual(progress, ["progress(done 0, total 3)", "progress(done 1, total 3)"])
        self.assertEqual(sum(1 for c in calls if c == "advanceState() -> 0"), 2)
        self.assertTrue(calls[0].startswith("handle.new(size "), calls[0])
        # What the module allocates it frees: every buffer and handle made is released.
        made = [c.split("-> ")[1] for c in calls if c.startswith("handle.new(")]
        disposed = [c[len("handle.dispose(handle "):-1] for c in calls if c.startswith("handle.dispose(")]
        allocated = [re.search(r"id (0x[0-9a-f]+)\)", c).group(1) for c in calls if c.startswith("buffer.allocate(")]
        freed = [c[len("buffer.free(id "):-1] for c in calls if c.startswith("buffer.free(")]
        self.assertEqual(sorted(allocated), sorted(freed))
        self.assertGreater(len(allocated), 0)
        self.assertTrue(set(disposed) <= set(made))

    def test_a_failed_run_is_traced_too(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        trace = self.path("calls.txt")
        code, _, err = self.host("run", fake("cancel"), src, self.path("o.png"), "--trace", trace, inputs=[src])
        self.assertEqual(code, 1)
        _, calls = self.read_trace(trace)
        # The stand-in keeps its state in Windows memory, and reports one step before it cancels.
        self.assertEqual(len(calls), 3, calls)
        block = re.fullmatch(r"GlobalAlloc\(flags 0x40, size 4\) -> (0x[0-9a-f]+)", calls[0]).group(1)
        self.assertEqual(calls[1:], ["progress(done 1, total 5)", "GlobalFree(block %s) -> 0" % block])

    def test_trace_names_are_checked_like_outputs(self):
        src = self.save(noise("RGB", 4, 4, seed=1), "in.png")
        for trace, code_wanted, message in ((src, 2, "the trace would overwrite"),
                                            (plugin("Swapeye"), 2, "the trace would overwrite"),
                                            ("nul.txt", 2, "names the Windows device NUL"),
                                            (self.path("none/t.txt"), 1, "does not exist")):
            code, stdout, err = self.host("run", plugin("Swapeye"), src, self.path("o.png"), "--trace", trace,
                                          inputs=[src, plugin("Swapeye")])
            self.assert_one_line_failure(code, stdout, err, code_wanted, message)


class Launcher(HostTestCase):
    """tools/velloway-host.sh, the README's way to run the host."""

    def launch(self, *args, build=BUILD):
        env = dict(os.environ, VELLOWAY_BUILD=build)
        return subprocess.run(["bash", os.path.join(SOURCE, "tools", "velloway-host.sh"), *args],
                              capture_output=True, env=env, timeout=600)

    def test_it_runs_the_host_of_an_existing_build(self):
        img = noise("RGB", 3, 3, seed=2)
        src = self.save(img, "in.png")
        out = self.path("out.png")
        arch = ["--x86"] if ARCH == "x86" else []
        done = self.launch(*arch, "run", plugin("Swapeye"), src, out)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(open_picture(out).getpixel((1, 1)), expected("Swapeye", img).getpixel((1, 1)))

    def test_it_refuses_a_build_of_the_other_architecture(self):
        other = [] if ARCH == "x86" else ["--x86"]
        done = self.launch(*other, "help")
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"holds the %s build" % ARCH.encode(), done.stderr)

    def test_it_says_when_a_build_folder_has_no_host(self):
        done = self.launch("help", build=self.dir)
        self.assertEqual(done.returncode, 2)
        self.assertIn(b"no bin/velloway-host.exe in " + self.dir.encode(), done.stderr)


class LauncherUpkeep(HostTestCase):
    """tools/velloway-host.sh in a clone of its own: set-up and cmake run only when something
    has changed since the last build, never on a call with everything in place."""

    def setUp(self):
        super().setUp()
        self.clone = self.path("clone")
        tools = os.path.join(self.clone, "tools")
        os.makedirs(tools)
        for script in ("velloway-host.sh", "wine-run.sh", "silent-start.sh"):
            shutil.copy(os.path.join(SOURCE, "tools", script), tools)
        self.log = self.path("ran.log")
        # Stand-ins that only say they ran: the set-up script, and cmake ahead on the PATH.
        with open(os.path.join(tools, "setup.sh"), "w") as f:
            f.write('echo setup >>"%s"\n' % self.log)
        stubs = self.path("stubs")
        os.makedirs(stubs)
        with open(os.path.join(stubs, "cmake"), "w") as f:
            f.write('#!/bin/sh\necho "cmake $*" >>"%s"\n' % self.log)
        os.chmod(os.path.join(stubs, "cmake"), 0o755)
        self.env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
        self.env.pop("VELLOWAY_BUILD", None)
        # The build folder the launcher keeps: this build's host and Wine prefix.
        build = os.path.join(self.clone, "build-host-" + ARCH)
        os.makedirs(os.path.join(build, "bin"))
        shutil.copy(HOST_EXE, os.path.join(build, "bin"))
        open(os.path.join(build, "CMakeCache.txt"), "w").close()
        os.symlink(os.environ["VELLOWAY_WINEPREFIX"], os.path.join(build, "wineprefix"))
        self.stamp = os.path.join(build, "velloway-host-sources.stamp")
        self.source = os.path.join(self.clone, "host", "filter.cpp")
        os.makedirs(os.path.dirname(self.source))
        open(self.source, "w").close()

    def launch(self):
        """Runs `help` through the launcher; returns what the stand-ins say ran."""
        if os.path.exists(self.log):
            os.remove(self.log)
        arch = ["--x86"] if ARCH == "x86" else []
        done = subprocess.run(["bash", os.path.join(self.clone, "tools", "velloway-host.sh"), *arch, "help"],
                              capture_output=True, env=self.env, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"usage: velloway-host", done.stdout)
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.split()[0] for line in f]

    def only_changed_since_the_build(self, path):
        """As if the last build began a while ago and only `path` has changed since."""
        now = time.time()
        for folder, folders, files in os.walk(self.clone):
            for name in folders + files:
                os.utime(os.path.join(folder, name), (now - 1000, now - 1000), follow_symlinks=False)
        os.utime(self.clone, (now - 1000, now - 1000))
        os.utime(self.stamp, (now - 100, now - 100))
        os.utime(path, (now - 50, now - 50))

    def test_set_up_and_build_run_only_when_something_changed(self):
        self.assertEqual(self.launch(), ["setup", "cmake"], "no build known yet")
        self.assertTrue(os.path.exists(self.stamp))
        self.assertEqual(self.launch(), [], "everything in place")
        self.only_changed_since_the_build(self.source)
        self.assertEqual(self.launch(), ["setup", "cmake"], "a source edited")
        self.assertEqual(self.launch(), [])
        # A new file, or one removed, changes its folder's entries, whatever its own time.
        open(os.path.join(self.clone, "host", "added.h"), "w").close()
        self.only_changed_since_the_build(os.path.join(self.clone, "host"))
        self.assertEqual(self.launch(), ["setup", "cmake"], "a file added")
        # What the program and its tests write is not a source.
        cache = os.path.join(self.clone, "tools", "__pycache__")
        os.makedirs(cache)
        with open(os.path.join(cache, "velloway.pyc"), "w"):
            pass
        self.only_changed_since_the_build(cache)
        self.assertEqual(self.launch(), [], "only a cache written")
        self.only_changed_since_the_build(os.path.join(self.clone, "build-host-" + ARCH, "bin"))
        self.assertEqual(self.launch(), [], "only the build folder written")
        os.remove(self.stamp)
        self.assertEqual(self.launch(), ["setup", "cmake"], "no stamp")


class Samples(HostTestCase):
    def make(self, folder):
        done = subprocess.run(["/usr/bin/python3", SAMPLES, self.path(folder)], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [line for line in done.stdout.decode().splitlines() if line]

    def test_samples_are_the_same_every_time(self):
        first, second = self.make("a"), self.make("b")
        self.assertEqual([os.path.basename(p) for p in first],
                         ["stereo-pair.png", "stereo-pair-alpha.png"])
        for a, b in zip(first, second):
            self.assertEqual(sha256(a), sha256(b), os.path.basename(a))

    def test_samples_are_a_red_cyan_pair_with_and_without_transparency(self):
        opaque, transparent = (open_picture(p) for p in self.make("s"))
        self.assertEqual((opaque.mode, opaque.size), ("RGB", (320, 200)))
        self.assertEqual((transparent.mode, transparent.size), ("RGBA", (320, 200)))
        pixels = list(opaque.getdata())
        # The right eye's view is in green and blue alike; the left eye's in red differs from it.
        self.assertTrue(all(g == b for _, g, b in pixels))
        self.assertGreater(sum(1 for r, g, _ in pixels if r != g), 1000)
        alphas = [p[3] for p in transparent.getdata()]
        self.assertEqual([p[:3] for p in transparent.getdata()], pixels)
        self.assertIn(0, alphas)
        self.assertGreater(alphas.count(255), len(alphas) // 2)
        self.assertGreater(sum(1 for a in alphas if 0 < a < 255), 200, "a soft edge")

    def test_swapeye_exchanges_the_eyes_of_the_sample(self):
        opaque_path = self.make("s")[0]
        original = open_picture(opaque_path)
        out = self.path("swapped.png")
        code, _, err = self.host("run", plugin("Swapeye"), opaque_path, out, inputs=[opaque_path])
        self.assertEqual(code, 0, err)
        swapped = open_picture(out)
        for (r, g, _), (r2, g2, b2) in zip(original.getdata(), swapped.getdata()):
            self.assertEqual((r2, g2, b2), (g, r, r))


class PhotoSamples(HostTestCase):
    """The main job's pictures: a packaged photograph as a stereo pair, and zoomed crops."""
    PHOTO = "/usr/share/backgrounds/Picture_1A_by_freespace.jpg"

    def tool(self, script, *args):
        done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tools", "samples", script), *args],
                              capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode().split()

    def test_the_pair_keeps_the_photos_green_and_blue(self):
        opaque, transparent = (open_picture(p) for p in self.tool("make_photo_pair.py", self.PHOTO, self.dir))
        self.assertEqual(opaque.mode, "RGB")
        self.assertGreaterEqual(opaque.width, 800)
        pixels = list(opaque.getdata())
        differ = sum(1 for _, g, b in pixels if abs(g - b) > 16)
        self.assertGreater(differ, len(pixels) // 4, "green and blue differ in a real photograph")
        # Red is the other eye's view: shifted, so it differs from green as well.
        self.assertGreater(sum(1 for r, g, _ in pixels if abs(r - g) > 16), len(pixels) // 4)
        self.assertEqual(transparent.mode, "RGBA")
        self.assertEqual([p[:3] for p in transparent.getdata()], pixels)
        w, h = transparent.size
        self.assertEqual(transparent.getpixel((0, 0))[3], 0)
        self.assertEqual(transparent.getpixel((w // 2, h // 2))[3], 255)
        self.assertGreater(sum(1 for p in transparent.getdata() if 0 < p[3] < 255), 1000, "a soft edge")

    def test_zoomed_crops_show_pixels_and_transparency(self):
        img = Image.new("RGBA", (4, 2), (10, 20, 30, 255))
        img.putpixel((1, 0), (200, 0, 0, 0))  # cleared: the board shows through
        src = self.save(img, "veil.png")
        out, = self.tool("zoom_crops.py", "1,0,3,2", "5", src)
        self.assertEqual(out, self.path("veil-zoom.png"))
        zoom = open_picture(out)
        self.assertEqual((zoom.mode, zoom.size), ("RGB", (15, 10)))
        for x in range(5):
            self.assertIn(zoom.getpixel((x, 0)), [(255, 255, 255), (204, 204, 204)])
            self.assertEqual(zoom.getpixel((5 + x, 9)), (10, 20, 30))


if __name__ == "__main__":
    for name in ("WINE_RUN", "HOST_EXE", "PLUGINS", "FAKES", "NON_FILTER", "WORK", "SAMPLES", "SOURCE",
                 "BUILD", "ARCH"):
        if not globals()[name]:
            sys.exit("VELLOWAY_%s is not set; ctest sets it" % name)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
