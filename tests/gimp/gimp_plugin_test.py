"""The GIMP plug-in in GIMP itself: gimp-console-2.10 without a display, driven by Script-Fu.

Each class is one ctest entry with a GIMP profile (HOME) and temporary folder (TMPDIR) of its
own; GIMP takes seconds to start, so a class runs all its cases in one or two GIMP sessions, one
batch command a case (a failing case leaves the others running), and checks the files they
exported. Pictures are made and read with Pillow; the filtered pixels come from the formulas
(support/oracle.py), the merge at a feathered edge from GIMP's own layer merge of the formula's
picture through the same selection.
Run one class: python3 gimp_plugin_test.py FilterRuns (ctest does, with the paths in the
environment).
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import oracle  # noqa: E402

PLUG_IN = os.environ.get("VELLOWAY_GIMP_PLUGIN", "")
PLUGINS = os.environ.get("VELLOWAY_PLUGINS", "")
FAKES = os.environ.get("VELLOWAY_FAKES", "")
WORK = os.environ.get("VELLOWAY_GIMP_WORK", "")

MODULES = oracle.deliverables()
MODES = ("RGB", "RGBA", "L", "LA")
WIDTH, HEIGHT = 37, 29
BACKGROUND = (40, 200, 90)
# The selections: none, a rectangle at odd offsets, a feathered ellipse (its edge is GIMP's merge).
SELECTIONS = ("none", "rect", "ellipse")
RECT = (3, 5, 17, 11)
ELLIPSE = (4, 3, 25, 19)
FEATHER = 6
# A layer of 20x15 at 7,6: RECT covers its columns 0..12 and rows 0..9.
OFFSET_LAYER = (7, 6, 20, 15)

SCRIPT_HELPERS = """
(define (velloway-select img kind)
  (gimp-selection-none img)
  (cond ((string=? kind "rect")
         (gimp-context-set-antialias FALSE) (gimp-context-set-feather FALSE)
         (gimp-image-select-rectangle img CHANNEL-OP-REPLACE %d %d %d %d))
        ((string=? kind "ellipse")
         (gimp-context-set-antialias TRUE) (gimp-context-set-feather TRUE)
         (gimp-context-set-feather-radius %d %d)
         (gimp-image-select-ellipse img CHANNEL-OP-REPLACE %d %d %d %d))))
(define (velloway-open path) (car (gimp-file-load RUN-NONINTERACTIVE path path)))
(define (velloway-save img drawable path)
  (file-png-save2 RUN-NONINTERACTIVE img drawable path path 0 1 0 0 0 0 0 0 1))
(define (velloway-say . words) (gimp-message (apply string-append "velloway-note " words)))
(define (velloway-flag value) (if (= value TRUE) "1" "0"))
(define (velloway-find path)
  (let loop ((ids (vector->list (cadr (gimp-image-list)))))
    (cond ((null? ids) -1)
          ((equal? (car (gimp-image-get-filename (car ids))) path) (car ids))
          (else (loop (cdr ids))))))
(gimp-message-set-handler ERROR-CONSOLE)
(gimp-context-set-background '(%d %d %d))
""" % (RECT + (FEATHER, FEATHER) + ELLIPSE + BACKGROUND)


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def procedure(module):
    return "plug-in-velloway-" + module.lower()


def noise(mode, seed):
    rng = random.Random(seed)
    bands = len(mode)
    img = Image.frombytes(mode, (WIDTH, HEIGHT), bytes(rng.randrange(256) for _ in range(WIDTH * HEIGHT * bands)))
    if "A" in mode:  # fully transparent and fully opaque pixels among the rest
        data = bytearray(img.tobytes())
        for i in range(0, len(data), bands * 7):
            data[i + bands - 1] = 0
        for i in range(bands * 3, len(data), bands * 11):
            data[i + bands - 1] = 255
        img = Image.frombytes(mode, img.size, bytes(data))
    return img


def expected(module, img, area):
    """What the module's formula makes of `img` as velloway-host hands it for a filter area
    (left, top, width, height) or none: its colour planes with the transparency, or, for a module
    that declines editable transparency, without it (protected: the host keeps it apart)."""
    channels = len(img.getbands())
    alpha = channels in (2, 4)
    colour = 1 if channels <= 2 else 3
    protect = alpha and oracle.facts(module)["edits"] == "colour"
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
    made = oracle.expected_pixels(module, img.width, img.height, handed, data,
                                  (left, top, left + width, top + height), case, colour,
                                  [c * 257 for c in BACKGROUND])
    if handed != channels:
        whole = bytearray(img.tobytes())
        for i in range(img.width * img.height):
            whole[i * channels:i * channels + handed] = made[i * handed:(i + 1) * handed]
        made = bytes(whole)
    return Image.frombytes(img.mode, img.size, made)


def pixels(img):
    return list(img.getdata()) if len(img.getbands()) > 1 else [(v,) for v in img.getdata()]


def same_visible(a, b, alpha):
    """Two pixels alike as they show: a fully transparent pixel's colour is not kept by GIMP."""
    if alpha and a[-1] == 0 and b[-1] == 0:
        return True
    return a == b


class GimpSession:
    """A GIMP profile and temporary folder of a test class, the plug-in installed in it."""

    def __init__(self, name):
        self.dir = os.path.join(WORK, name)
        shutil.rmtree(self.dir, ignore_errors=True)
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")
        plug_ins = os.path.join(self.home, ".config", "GIMP", "2.10", "plug-ins")
        os.makedirs(plug_ins)
        os.makedirs(self.tmp)
        shutil.copy(PLUG_IN, plug_ins)
        self.pluginrc = os.path.join(self.home, ".config", "GIMP", "2.10", "pluginrc")
        self.sessions = 0

    def path(self, name):
        return os.path.join(self.dir, name)

    def env(self, display=False, **extra):
        # Debian's Wine keeps its server's socket under TMPDIR: with a temporary folder of its own
        # the host gets a server of its own, and so a prefix of its own (a linked copy of the
        # template, made once a session), never a second server on the build's prefix.
        env = dict(os.environ, HOME=self.home, TMPDIR=self.tmp, VELLOWAY_HOST_WINEPREFIX=self.path("wineprefix"))
        if not display:
            env.pop("DISPLAY", None)
        env.update(extra)
        return env

    def args(self, commands):
        # Each batch command is evaluated by a Script-Fu of its own: the helpers go into every one;
        # images stay in GIMP between them.
        args = ["gimp-console-2.10", "-i", "-d", "-f"]
        for c in commands:
            args += ["-b", "(begin %s %s)" % (SCRIPT_HELPERS, c)]
        return args + ["-b", "(gimp-quit 0)"]

    def run(self, commands, timeout=600, **extra):
        done = subprocess.run(self.args(commands), env=self.env(**extra), cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        log = done.stdout.decode(errors="replace")
        self.sessions += 1
        with open(self.path("session-%d.log" % self.sessions), "w", encoding="utf-8") as f:
            f.write(log)  # for a person reading a failure
        return log

    def leftovers(self):
        """What is left in the temporary folder but GIMP's own folder and Wine's server sockets
        (one folder a Wine server, used by every run of the build's Wine prefix)."""
        left = []
        for entry in os.listdir(self.tmp):
            path = os.path.join(self.tmp, entry)
            if entry == "gimp":
                continue
            if entry.startswith("wine-") and all(e.startswith("server-") for e in os.listdir(path)):
                continue
            left.append(entry)
        return left


def notes(log):
    """The velloway-note lines of a session's log: {case: {key: value}}."""
    found = {}
    for case, key, value in re.findall(r"velloway-note (\S+) (\S+) (\S+)", log):
        found.setdefault(case, {})[key] = value
    return found


def filter_case(session, module, mode, selection):
    """One batch command: open, select, note the undo state, filter, note it again, export."""
    name = "%s-%s-%s" % (module, mode, selection)
    return name, """
(let* ((img (velloway-open %s)) (d (car (gimp-image-get-active-drawable img))))
  (velloway-select img "%s")
  (gimp-image-clean-all img)
  (velloway-say "%s dirty-before " (velloway-flag (car (gimp-image-is-dirty img))))
  (%s RUN-NONINTERACTIVE img d)
  (velloway-say "%s dirty-after " (velloway-flag (car (gimp-image-is-dirty img))))
  (velloway-say "%s undo-enabled " (velloway-flag (car (gimp-image-undo-is-enabled img))))
  (velloway-save img d %s)
  (gimp-image-delete img))""" % (scheme_string(session.path("in-%s.png" % mode)), selection, name,
                                 procedure(module), name, name, scheme_string(session.path("out-%s.png" % name)))


def mask_export(session, selection):
    return """
(let* ((img (velloway-open %s)))
  (velloway-select img "%s")
  (velloway-save img (car (gimp-selection-save img)) %s)
  (gimp-image-delete img))""" % (scheme_string(session.path("in-RGB.png")), selection,
                                 scheme_string(session.path("mask-%s.png" % selection)))


def reference_merge(session, mode, reference, selection, out):
    """GIMP's own compositing of `reference` into the layer through the selection, as its merge
    of a filter's result does (replace: alpha and colour move towards the result by the mask):
    the picture as a layer above, masked by the selection, in merge mode, over the layer masked by
    the inverted selection, merged down."""
    return """
(let* ((img (velloway-open %s)) (base (car (gimp-image-get-active-drawable img)))
       (layer (car (gimp-file-load-layer RUN-NONINTERACTIVE img %s))))
  (gimp-image-insert-layer img layer 0 -1)
  (gimp-layer-add-alpha base)
  (velloway-select img "%s")
  (gimp-layer-add-mask layer (car (gimp-layer-create-mask layer ADD-MASK-SELECTION)))
  (gimp-selection-invert img)
  (gimp-layer-add-mask base (car (gimp-layer-create-mask base ADD-MASK-SELECTION)))
  (gimp-layer-set-mode layer LAYER-MODE-MERGE)
  (velloway-save img (car (gimp-image-merge-down img layer CLIP-TO-BOTTOM-LAYER)) %s)
  (gimp-image-delete img))""" % (scheme_string(session.path("in-%s.png" % mode)), scheme_string(reference),
                                 selection, scheme_string(out))


def unchanged_case(session, name, mode, call):
    """A call that must fail, on an image of its own: exported before and after it."""
    source = session.path("in-%s-%s.png" % (mode, name))
    shutil.copy(session.path("in-%s.png" % mode), source)
    image = "(velloway-find %s)" % scheme_string(source)
    drawable = "(car (gimp-image-get-active-drawable %s))" % image
    return [
        "(gimp-image-clean-all (velloway-open %s))" % scheme_string(source),
        "(velloway-save %s %s %s)" % (image, drawable, scheme_string(session.path("before-%s.png" % name))),
        "(%s RUN-NONINTERACTIVE %s %s)" % (call, image, drawable),
        "(velloway-say \"%s dirty \" (velloway-flag (car (gimp-image-is-dirty %s))))" % (name, image),
        "(velloway-save %s %s %s)" % (image, drawable, scheme_string(session.path("after-%s.png" % name))),
    ]


class FilterRuns(unittest.TestCase):
    """Every module on RGB, RGBA, grey and grey-with-alpha layers, without a selection, in a
    rectangle at odd offsets and in a feathered ellipse; indexed images; a damaged module."""

    @classmethod
    def setUpClass(cls):
        s = cls.session = GimpSession("FilterRuns")
        cls.inputs = {}
        for seed, mode in enumerate(MODES):
            cls.inputs[mode] = noise(mode, seed + 1)
            cls.inputs[mode].save(s.path("in-%s.png" % mode))
        commands = [mask_export(s, sel) for sel in SELECTIONS[1:]]
        cls.cases = []
        for module in MODULES:
            for mode in MODES:
                for selection in SELECTIONS:
                    name, command = filter_case(s, module, mode, selection)
                    cls.cases.append((name, module, mode, selection))
                    commands.append(command)
        # An indexed image: the plug-in refuses it (GIMP does not offer it in the menu).
        indexed = s.path("in-RGB-indexed.png")
        shutil.copy(s.path("in-RGB.png"), indexed)
        commands.append("(gimp-image-convert-indexed (velloway-open %s) CONVERT-DITHER-NONE "
                        "CONVERT-PALETTE-GENERATE 16 FALSE FALSE \"\")" % scheme_string(indexed))
        refused = unchanged_case(s, "indexed", "RGB", procedure(MODULES[-1]))
        commands += [c.replace("(velloway-open %s)" % scheme_string(s.path("in-RGB-indexed.png")),
                               "(velloway-find %s)" % scheme_string(indexed)) for c in refused]
        # A layer smaller than the image, away from its corner: the selection is intersected
        # with it, in the layer's own coordinates.
        cls.offset_layer = noise("RGBA", 21).crop((0, 0, OFFSET_LAYER[2], OFFSET_LAYER[3]))
        cls.offset_layer.save(s.path("offset-layer.png"))
        for module in MODULES:
            commands.append("""
(let* ((img (velloway-open %s)) (layer (car (gimp-file-load-layer RUN-NONINTERACTIVE img %s))))
  (gimp-image-insert-layer img layer 0 -1)
  (gimp-layer-set-offsets layer %d %d)
  (velloway-select img "rect")
  (%s RUN-NONINTERACTIVE img layer)
  (velloway-save img layer %s)
  (gimp-image-delete img))""" % (scheme_string(s.path("in-RGB.png")), scheme_string(s.path("offset-layer.png")),
                                 OFFSET_LAYER[0], OFFSET_LAYER[1], procedure(module),
                                 scheme_string(s.path("offset-%s.png" % module))))
        cls.log = s.run(commands)
        cls.notes = notes(cls.log)
        cls.leftovers_after_runs = s.leftovers()

        # The formula's picture of each feathered case, merged by GIMP through the same selection;
        # and a damaged module, in the same session.
        cls.masks = {sel: Image.open(s.path("mask-%s.png" % sel)).convert("L") for sel in SELECTIONS[1:]}
        box = cls.masks["ellipse"].getbbox()
        cls.ellipse_area = (box[0], box[1], box[2] - box[0], box[3] - box[1])
        commands = []
        for module in MODULES:
            for mode in MODES:
                ref = s.path("formula-%s-%s.png" % (module, mode))
                expected(module, cls.inputs[mode], cls.ellipse_area).save(ref)
                commands.append(reference_merge(s, mode, ref, "ellipse", s.path("merged-%s-%s.png" % (module, mode))))
        damaged = s.path("damaged")
        os.makedirs(damaged)
        for module in MODULES:
            with open(os.path.join(PLUGINS, module + ".8bf"), "rb") as f:
                data = f.read()
            with open(os.path.join(damaged, module + ".8bf"), "wb") as f:
                f.write(data[:len(data) // 3])  # cut off in its sections
        for module in MODULES:
            commands += unchanged_case(s, "damaged-" + module, "RGB", procedure(module))
        cls.log2 = s.run(commands, VELLOWAY_8BF_DIR=damaged)
        cls.notes2 = notes(cls.log2)

    def result_file(self, name):
        path = self.session.path(name)
        self.assertTrue(os.path.exists(path), "%s: nothing exported; GIMP said:\n%s" % (name, self.case_log(name)))
        return Image.open(path)

    def result(self, name):
        path = self.session.path("out-%s.png" % name)
        self.assertTrue(os.path.exists(path), "%s: nothing exported; GIMP said:\n%s" % (name, self.case_log(name)))
        return Image.open(path)

    def case_log(self, name):
        return "\n".join(l for l in self.log.splitlines() if name in l or "rror" in l)[-3000:]

    def test_pixels_are_the_formulas_in_the_selections_bounding_box_and_untouched_outside(self):
        for name, module, mode, selection in self.cases:
            if selection == "ellipse":
                continue
            with self.subTest(name):
                got = self.result(name)
                self.assertEqual(got.mode, mode, "the layer keeps its type")
                want = expected(module, self.inputs[mode], RECT if selection == "rect" else None)
                alpha = "A" in mode
                wrong = [i for i, (a, b) in enumerate(zip(pixels(got), pixels(want))) if not same_visible(a, b, alpha)]
                self.assertEqual(wrong[:5], [], "%d pixels differ, first at %s" % (
                    len(wrong), [(i % WIDTH, i // WIDTH) for i in wrong[:5]]))
                original = pixels(self.inputs[mode])
                if selection == "rect" and pixels(want) != original:  # changed inside, nothing outside
                    changed = [i for i, (a, b) in enumerate(zip(pixels(got), original)) if a != b]
                    self.assertTrue(changed, "the filter changed nothing")
                    x, y, w, h = RECT
                    self.assertTrue(all(x <= i % WIDTH < x + w and y <= i // WIDTH < y + h for i in changed))

    def test_a_layer_away_from_the_corner_is_filtered_where_the_selection_covers_it(self):
        x, y, w, h = RECT
        left, top = max(x - OFFSET_LAYER[0], 0), max(y - OFFSET_LAYER[1], 0)
        right = min(x + w - OFFSET_LAYER[0], OFFSET_LAYER[2])
        bottom = min(y + h - OFFSET_LAYER[1], OFFSET_LAYER[3])
        for module in MODULES:
            with self.subTest(module):
                got = self.result_file("offset-%s.png" % module)
                self.assertEqual(got.size, self.offset_layer.size)
                want = expected(module, self.offset_layer, (left, top, right - left, bottom - top))
                self.assertNotEqual(pixels(want), pixels(self.offset_layer))
                wrong = [i for i, (a, b) in enumerate(zip(pixels(got), pixels(want))) if not same_visible(a, b, True)]
                self.assertEqual(wrong[:5], [], "%d pixels differ, first at %s" % (
                    len(wrong), [(i % got.width, i // got.width) for i in wrong[:5]]))

    def test_a_feathered_selection_is_merged_as_gimp_merges_and_exact_where_whole(self):
        mask = list(self.masks["ellipse"].getdata())
        self.assertTrue(any(0 < m < 255 for m in mask), "the selection is feathered")
        self.assertTrue(255 in mask and 0 in mask)
        for name, module, mode, selection in self.cases:
            if selection != "ellipse":
                continue
            with self.subTest(name):
                got = pixels(self.result(name))
                original = pixels(self.inputs[mode])
                formula = pixels(expected(module, self.inputs[mode], self.ellipse_area))
                merged = Image.open(self.session.path("merged-%s-%s.png" % (module, mode)))
                merged = pixels(merged if merged.mode == mode else merged.convert(mode))
                alpha = "A" in mode
                # The layer stack composites in floats as the shadow merge does, rounding once in
                # another order: a channel may land one step apart at the feathered edge.
                near = lambda a, b: same_visible(a, b, alpha) or all(abs(p - q) <= 1 for p, q in zip(a, b))
                for what, where, want, alike in (
                        ("fully selected", lambda m: m == 255, formula, lambda a, b: same_visible(a, b, alpha)),
                        ("not selected", lambda m: m == 0, original, lambda a, b: same_visible(a, b, alpha)),
                        ("at the edge, against GIMP's merge", lambda m: 0 < m < 255, merged, near)):
                    wrong = [i for i, m in enumerate(mask) if where(m) and not alike(got[i], want[i])]
                    self.assertEqual(wrong[:5], [], "%s: %d pixels differ, first at %s: got %s, want %s" % (
                        what, len(wrong), [(i % WIDTH, i // WIDTH) for i in wrong[:3]],
                        [got[i] for i in wrong[:3]], [want[i] for i in wrong[:3]]))

    def test_a_run_is_one_undo_step_of_an_image_that_keeps_its_undo(self):
        # Script-Fu can perform no undo; what it can see: the run dirtied a clean image, through
        # its undo stack (enabled). Edit > Undo restoring every pixel is checked by hand (docs/gimp.md).
        for name, module, mode, selection in self.cases:
            with self.subTest(name):
                n = self.notes.get(name, {})
                self.assertEqual((n.get("dirty-before"), n.get("dirty-after"), n.get("undo-enabled")),
                                 ("0", "1", "1"), self.case_log(name))

    def test_indexed_images_are_not_offered_and_refused_unchanged(self):
        with open(self.session.pluginrc, encoding="latin-1") as f:
            rc = f.read()
        for module in MODULES:
            with self.subTest(module):
                entry = re.search(r'\(proc-def "%s".*?\(menu-path "([^"]*)"\).*?\n\s*"([^"]*)"\n' % procedure(module),
                                  rc, re.S)
                self.assertIsNotNone(entry, "%s is not registered" % procedure(module))
                self.assertEqual(entry.group(1), "<Image>/Filters/Velloway")
                self.assertNotIn("INDEXED", entry.group(2))
                self.assertEqual(entry.group(2), "RGB*, GRAY*", "every module here takes RGB and grey layers, "
                                 "with alpha (editable or protected transparency) and without")
                about = re.search(r'\(proc-def "plug-in-velloway-about-%s".*?\(menu-path "([^"]*)"\)'
                                  % module.lower(), rc, re.S)
                self.assertEqual(about.group(1), "<Image>/Filters/Velloway/About")
        self.assertIn("works on RGB and grey layers, not indexed ones", self.log)
        self.assertEqual(self.notes.get("indexed", {}).get("dirty"), "0", "no undo step")
        self.assertEqual(list(Image.open(self.session.path("before-indexed.png")).convert("RGB").getdata()),
                         list(Image.open(self.session.path("after-indexed.png")).convert("RGB").getdata()))

    def test_a_damaged_module_gives_the_hosts_line_and_leaves_the_image(self):
        for module in MODULES:
            name = "damaged-" + module
            with self.subTest(module):
                self.assertRegex(self.log2, r"%s failed: velloway-host: .*%s\.8bf" % (module, module))
                self.assertEqual(self.notes2.get(name, {}).get("dirty"), "0", "no undo step, nothing changed")
                self.assertEqual(list(Image.open(self.session.path("before-%s.png" % name)).getdata()),
                                 list(Image.open(self.session.path("after-%s.png" % name)).getdata()))

    def test_nothing_is_left_in_the_temporary_folder(self):
        self.assertEqual(self.leftovers_after_runs, [])
        self.assertEqual(self.session.leftovers(), [])


class MissingWine(unittest.TestCase):
    """No Wine on the PATH: GIMP's message says so, with the line the host's script gave."""

    def test_a_missing_wine_is_named_and_the_image_left_as_it_was(self):
        s = GimpSession("MissingWine")
        noise("RGBA", 9).save(s.path("in-RGBA.png"))
        # Every program of the system but Wine's.
        bin_dir = s.path("bin")
        os.makedirs(bin_dir)
        for folder in ("/usr/local/bin", "/usr/bin", "/bin"):
            for entry in os.listdir(folder):
                target = os.path.join(bin_dir, entry)
                if not entry.startswith("wine") and not os.path.lexists(target):
                    os.symlink(os.path.join(folder, entry), target)
        commands = unchanged_case(s, "nowine", "RGBA", procedure(MODULES[0]))
        log = s.run(commands, PATH=bin_dir)
        self.assertRegex(log, r"%s: velloway-host could not be started\. It runs under Wine: is Wine installed "
                              r"\(on Debian, apt-get install wine\)\? .*wine.*not found" % MODULES[0])
        self.assertEqual(notes(log).get("nowine", {}).get("dirty"), "0")
        self.assertEqual(list(Image.open(s.path("before-nowine.png")).getdata()),
                         list(Image.open(s.path("after-nowine.png")).getdata()))
        self.assertEqual(s.leftovers(), [])


def processes():
    """{pid: argv} of this machine's processes."""
    found = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    found[int(pid)] = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
            except OSError:
                pass
    return found


class GimpCancel(unittest.TestCase):
    """GIMP cancels a plug-in by ending it with SIGKILL (its progress bar's cancel button): the
    guardian then cancels velloway-host as Ctrl-C does, and nothing is left."""

    def test_the_plug_in_ended_mid_run_cancels_the_host_and_leaves_nothing(self):
        s = GimpSession("GimpCancel")
        # A module that takes a tenth of a second a row and asks at each whether to stop, under
        # the name of the first deliverable.
        slow = s.path("slow")
        os.makedirs(slow)
        shutil.copy(os.path.join(FAKES, "fake_slow.8bf"), os.path.join(slow, MODULES[0] + ".8bf"))
        Image.frombytes("RGB", (40, 300), bytes(random.Random(5).randrange(256) for _ in range(40 * 300 * 3))).save(
            s.path("in-RGB.png"))
        commands = unchanged_case(s, "cancelled", "RGB", procedure(MODULES[0]))
        gimp = subprocess.Popen(s.args(commands), env=s.env(VELLOWAY_8BF_DIR=slow), cwd=s.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            plug_in = host = None
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and host is None:
                time.sleep(0.2)
                for pid, argv in processes().items():
                    # This session's plug-in (other classes may run theirs beside it).
                    if argv and argv[0].startswith(s.home) and argv[0].endswith("velloway-gimp") and "-run" in argv:
                        plug_in = pid
                    if any(a.endswith("velloway-host.exe") for a in argv) and "run" in argv and \
                            any(a.startswith(slow) for a in argv):
                        host = pid
            self.assertIsNotNone(host, "velloway-host did not start")
            self.assertIsNotNone(plug_in)
            work = [d for d in os.listdir(s.tmp) if d.startswith("velloway-gimp-")]
            self.assertEqual(len(work), 1)
            time.sleep(2)  # filtering, a row at a time
            os.kill(plug_in, signal.SIGKILL)
            killed = time.monotonic()
            while time.monotonic() - killed < 60 and os.path.exists("/proc/%d" % host):
                time.sleep(0.1)
            ended_after = time.monotonic() - killed
            # Well before the guardian's second Ctrl-C (15 s): the host honoured the first.
            self.assertLess(ended_after, 10, "velloway-host still ran %.1f s after the plug-in ended" % ended_after)
            while time.monotonic() - killed < 20 and s.leftovers():
                time.sleep(0.1)
            self.assertEqual(s.leftovers(), [])
            log = gimp.communicate(timeout=120)[0].decode(errors="replace")
        finally:
            if gimp.poll() is None:
                gimp.kill()
        self.assertEqual(notes(log).get("cancelled", {}).get("dirty"), "0", log[-2000:])
        self.assertEqual(list(Image.open(s.path("before-cancelled.png")).getdata()),
                         list(Image.open(s.path("after-cancelled.png")).getdata()))
        guardians = [p for p, argv in processes().items() if "--velloway-guardian" in argv and slow in " ".join(argv)]
        self.assertEqual(guardians, [])


@unittest.skipUnless(os.environ.get("DISPLAY"), "needs a display (tools/test.sh starts a virtual one)")
class UndoByKeyboard(unittest.TestCase):
    """Edit > Undo as a person gives it: GIMP with its windows on the display, one image a module
    (RGBA, feathered ellipse), filtered, then Ctrl+Z typed into its window. Script-Fu has no undo;
    the keyboard does."""

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.session.env(display=True), capture_output=True,
                              text=True, timeout=60).stdout.split()

    def wait_for(self, path, timeout=120):
        deadline = time.monotonic() + timeout
        while not os.path.exists(path) and time.monotonic() < deadline and self.gimp.poll() is None:
            time.sleep(0.2)
        return os.path.exists(path)

    def test_one_ctrl_z_restores_every_pixel_and_leaves_the_image_clean(self):
        s = self.session = GimpSession("UndoByKeyboard")
        original = noise("RGBA", 12)
        self.gimp = subprocess.Popen(["gimp-2.10", "-n", "-d", "-f", "--no-splash", "-b", "-"],
                                     env=s.env(display=True), cwd=s.dir, stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            def send(command):
                self.gimp.stdin.write(("(begin %s %s)\n" % (SCRIPT_HELPERS, command)).encode())
                self.gimp.stdin.flush()

            for module in MODULES:
                source = s.path("undo-%s.png" % module)
                original.save(source)
                send("""(let* ((img (velloway-open %s)) (d (car (gimp-image-get-active-drawable img))))
                          (gimp-display-new img) (velloway-select img "ellipse") (gimp-image-clean-all img)
                          (%s RUN-NONINTERACTIVE img d) (velloway-save img d %s))""" % (
                    scheme_string(source), procedure(module), scheme_string(s.path("filtered-%s.png" % module))))
                self.assertTrue(self.wait_for(s.path("filtered-%s.png" % module)), "%s did not run" % module)
                windows = self.xdotool("search", "--name", "undo-%s.png" % module)
                self.assertEqual(len(windows), 1, "the image's window")
                self.xdotool("windowfocus", "--sync", windows[0])
                self.xdotool("key", "ctrl+z")
                time.sleep(1)
                image = "(velloway-find %s)" % scheme_string(source)
                send("""(let* ((img %s) (d (car (gimp-image-get-active-drawable img))))
                          (velloway-save img d %s)
                          (if (= FALSE (car (gimp-image-is-dirty img))) (velloway-save img d %s)))""" % (
                    image, scheme_string(s.path("undone-%s.png" % module)), scheme_string(s.path("clean-%s.png" % module))))
                self.assertTrue(self.wait_for(s.path("undone-%s.png" % module)))
            send("(gimp-quit 1)")
            self.gimp.stdin.close()
            self.gimp.wait(timeout=120)
        finally:
            if self.gimp.poll() is None:
                self.gimp.kill()
        for module in MODULES:
            with self.subTest(module):
                filtered = pixels(Image.open(s.path("filtered-%s.png" % module)))
                self.assertNotEqual(filtered, pixels(original), "the filter changed the layer")
                self.assertEqual(pixels(Image.open(s.path("undone-%s.png" % module))), pixels(original))
                self.assertTrue(os.path.exists(s.path("clean-%s.png" % module)),
                                "one step undone, the image is clean again: the run was one undo step")
        self.assertEqual(s.leftovers(), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
