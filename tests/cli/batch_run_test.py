"""velloway-host run PLUGIN IN... --out-dir DIR, under Wine.

Each output takes its input's name in the format --format names or its own; names that clash
and folders that cannot be written are refused before any work; a picture that fails is one
line and the rest are written; pictures read and written on many threads come out byte for
byte as on one. Pixels are checked against the filters' formulas with Pillow. Run one group:
python3 batch_run_test.py BatchNaming (ctest does, with the paths in the environment).
"""
import os
import re
import subprocess
import sys
import unittest

from PIL import Image

from host_cli_test import (HOST_EXE, WINE_RUN, HostTestCase, expected, fake, noise, open_picture,  # noqa: E402
                           plugin, sha256)


class BatchCase(HostTestCase):
    def pictures(self, names, seed=1):
        """Noise pictures of different sizes, saved under `names` (the extension says how)."""
        paths = []
        for i, name in enumerate(names):
            img = noise("RGB", 9 + 3 * i, 5 + i, seed + i)
            paths.append(self.save(img, name, **({"quality": 95} if name.lower().endswith(".jpg") else {})))
        return paths

    def batch(self, module, inputs, *options, out_dir=None):
        return self.batch_with(plugin(module), inputs, *options, out_dir=out_dir)

    def batch_with(self, module_file, inputs, *options, out_dir=None):
        out_dir = out_dir or self.path("out")
        os.makedirs(out_dir, exist_ok=True)
        return self.host("run", module_file, *inputs, "--out-dir", out_dir, *options, inputs=inputs)

    def assert_filtered(self, module, src, out):
        """`out` is `src` through the filter, pixel by pixel, from the formulas."""
        before, after = open_picture(src).convert("RGB"), open_picture(out)
        self.assertEqual(after.size, before.size, out)
        w, _ = before.size
        for i, (want, q) in enumerate(zip(expected(module, before).getdata(), after.getdata())):
            y, x = divmod(i, w)
            self.assertEqual(q, want, "%s at %d,%d" % (out, x, y))


class BatchNaming(BatchCase):
    def test_each_output_takes_its_inputs_name_and_format(self):
        os.makedirs(self.path("sub"))
        inputs = self.pictures(["a.png", "sub/b.PNG", "c.bmp", "d.tga"])
        code, out, err = self.batch("Swapeye", inputs)
        self.assertEqual(code, 0, err)
        for src, name in zip(inputs, ["a.png", "b.PNG", "c.bmp", "d.tga"]):
            self.assert_filtered("Swapeye", src, self.path("out/" + name))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.png", "b.PNG", "c.bmp", "d.tga"])
        self.assertEqual(out.count("Swapeye: wrote "), 4, out)
        self.assertIn("Swapeye: 4 of 4 picture(s) written to", out)

    def test_format_names_every_outputs_format(self):
        inputs = self.pictures(["a.png", "b.bmp", "c.tga"])
        for fmt, ext, pillow in [("png", ".png", "PNG"), ("BMP", ".bmp", "BMP"), ("jpeg", ".jpg", "JPEG")]:
            with self.subTest(fmt):
                out_dir = self.path("out-" + fmt)
                code, _, err = self.batch("Rowveil", inputs, "--format", fmt, out_dir=out_dir)
                self.assertEqual(code, 0, err)
                self.assertEqual(sorted(os.listdir(out_dir)), ["a" + ext, "b" + ext, "c" + ext])
                for name in os.listdir(out_dir):
                    with Image.open(os.path.join(out_dir, name)) as img:
                        self.assertEqual(img.format, pillow, name)
                if fmt != "jpeg":
                    for src in inputs:
                        base = os.path.splitext(os.path.basename(src))[0]
                        self.assert_filtered("Rowveil", src, os.path.join(out_dir, base + ext))

    def test_each_run_starts_its_own_pattern(self):
        # Checkerveil on pictures of odd and even widths: every picture's board starts at its
        # own top-left pixel, whatever ran before it on the module.
        inputs = self.pictures(["p%d.png" % i for i in range(5)], seed=7)
        code, _, err = self.batch("Checkerveil", inputs, "--jobs", "3")
        self.assertEqual(code, 0, err)
        for src in inputs:
            self.assert_filtered("Checkerveil", src, self.path("out/" + os.path.basename(src)))


class BatchRefusals(BatchCase):
    def test_names_that_cannot_be_written_are_refused_before_any_work(self):
        os.makedirs(self.path("one"))
        os.makedirs(self.path("two"))
        a, b = self.pictures(["one/pic.png", "two/PIC.png"])
        c, = self.pictures(["c.png"])
        noext = self.path("noext")
        with open(c, "rb") as f, open(noext, "wb") as g:
            g.write(f.read())
        out = self.path("out")
        os.makedirs(out)
        cases = [
            ("two inputs onto one name", [a, b], ["--out-dir", out], "would both be written as"),
            ("an output onto its input", [c], ["--out-dir", self.dir], "is the input picture"),
            ("a folder that does not exist", [c], ["--out-dir", self.path("missing")], "does not exist"),
            ("no format from the name", [noext], ["--out-dir", out], "give --format"),
            ("a trace of many runs", [c], ["--out-dir", out, "--trace", self.path("t.txt")], "--trace"),
            ("--jobs 0", [c], ["--out-dir", out, "--jobs", "0"], "--jobs wants"),
            ("--out-dir twice", [c], ["--out-dir", out, "--out-dir", out], "--out-dir is given twice"),
            ("an unknown format", [c], ["--out-dir", out, "--format", "gif"], "--format wants"),
        ]
        for what, inputs, options, says in cases:
            with self.subTest(what):
                code, stdout, err = self.host("run", plugin("Swapeye"), *inputs, *options, inputs=inputs)
                self.assert_one_line_failure(code, stdout, err, expected_code=2, contains=says)
                self.assertEqual(os.listdir(out), [], "something was written")
                self.assertFalse(os.path.exists(self.path("t.txt")))

    def test_a_folder_that_takes_no_new_file(self):
        c, = self.pictures(["c.png"])
        # A file where the folder should be: nothing can be made inside it.
        code, out, err = self.host("run", plugin("Swapeye"), c, "--out-dir", c + "/", inputs=[c])
        self.assert_one_line_failure(code, out, err, expected_code=2)
        self.assertIn(c, err)


class BatchFailures(BatchCase):
    def test_a_failing_picture_in_the_middle_stops_nothing_else(self):
        good = self.pictures(["a.png", "b.png", "d.png", "e.png"])
        bad = self.path("c.png")
        with open(good[0], "rb") as f:
            data = f.read()
        with open(bad, "wb") as f:
            f.write(data[: len(data) // 2])  # cut short
        inputs = good[:2] + [bad] + good[2:]
        code, out, err = self.batch("Swapeye", inputs, "--jobs", "2")
        self.assertEqual(code, 1, err)
        messages = [line for line in err.splitlines() if line.startswith("velloway-host: ")]
        self.assertEqual(len(messages), 1, err)
        self.assertIn(bad, messages[0])
        self.assertIn("truncated", messages[0])
        self.assertIn("Swapeye: 4 of 5 picture(s) written to", out)
        self.assertIn("1 failed", out)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.png", "b.png", "d.png", "e.png"])
        for src in good:
            self.assert_filtered("Swapeye", src, self.path("out/" + os.path.basename(src)))

    def test_the_log_counts_a_failed_picture_apart_and_ends_with_the_summary(self):
        # stderr and stdout into one log, as `2>&1` makes it: a failed picture is not "done", and
        # the summary is the last line.
        good = self.pictures(["a.png", "b.png", "d.png"])
        bad = self.path("c.png")
        with open(bad, "wb") as f:
            f.write(open(good[0], "rb").read()[:60])
        out_dir = self.path("out")
        os.makedirs(out_dir)
        env = dict(os.environ)
        env.pop("VELLOWAY_RETRY_SILENT_START", None)  # its retry holds stderr back until the end
        done = subprocess.run(["bash", WINE_RUN, HOST_EXE, "run", plugin("Swapeye"), *good, bad, "--out-dir", out_dir,
                               "--jobs", "2"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, env=env)
        log = [line for line in done.stdout.decode(errors="replace").splitlines() if line.strip()]
        self.assertEqual(done.returncode, 1, log)
        self.assertEqual(log[-1], "Swapeye: 3 of 4 picture(s) written to %s, 1 failed" % out_dir, log)
        progress = [line for line in log if " pictures done" in line]
        self.assertFalse([line for line in progress if line.startswith("Swapeye: 4 of 4")], log)
        self.assertTrue(progress[-1].startswith("Swapeye: 3 of 4 pictures done, 1 failed;"), log)

    def test_a_declined_picture_is_one_line_too(self):
        inputs = self.pictures(["a.png"])
        alpha = self.save(noise("RGBA", 6, 4, 3), "b.png")
        code, out, err = self.batch("Swapeye", inputs + [alpha])
        self.assertEqual(code, 1, err)
        self.assertIn(alpha + ": Swapeye declines filter case", err)
        self.assertEqual(os.listdir(self.path("out")), ["a.png"])


    def test_a_module_that_crashes_or_overruns_its_time_stops_the_batch(self):
        # The crash stand-in lets pictures two pixels wide through and crashes on the wider one;
        # the hanging one never returns. Either ends the batch in one last line that says how many
        # pictures were written, each whole, and nothing of ours is left in the folder.
        narrow = [noise("RGB", 2, 5 + i, seed=i) for i in range(4)]
        names = ["n0.png", "n1.png", "wide.png", "n2.png", "n3.png"]
        for name, img in zip(names, narrow[:2] + [noise("RGB", 6, 6, seed=9)] + narrow[2:]):
            self.save(img, name)
        inputs = [self.path(n) for n in names]
        cases = [("crash", "1", [], r"Crash crashed during its Continue call: access violation \(writing address 0x"
                  r"[0-9a-f]+\) in fake_crash\.8bf at offset 0x[0-9a-f]+; the batch is stopped, (\d) picture\(s\) "
                  r"written whole$"),
                 ("crash", "2", [], r"Crash crashed during its Continue call: .*; the batch is stopped, (\d) "
                  r"picture\(s\) written whole$"),
                 ("hang", "2", ["--timeout", "1"], r"Hang did not return from its Continue call within 1 s "
                  r"\(--timeout\); stopped it, the batch is stopped, (\d) picture\(s\) written whole$")]
        for module, jobs, options, pattern in cases:
            with self.subTest(module=module, jobs=jobs):
                out_dir = self.path("out-%s-%s" % (module, jobs))
                code, out, err = self.batch_with(fake(module), inputs, "--jobs", jobs, *options, out_dir=out_dir)
                self.assertEqual(code, 1, err)
                lines = [line for line in err.splitlines() if line.strip()]
                self.assertRegex(lines[-1], "^velloway-host: " + pattern, err)
                self.assertEqual([line for line in lines if line.startswith("velloway-host: ")], [lines[-1]], err)
                self.assertNotIn(" picture(s) written to ", out)  # no summary: the batch was stopped
                written = sorted(os.listdir(out_dir))
                self.assertEqual(int(re.search(pattern, lines[-1]).group(1)), len(written), err)
                self.assertTrue(set(written) <= {"n0.png", "n1.png", "n2.png", "n3.png"}, written)
                if module == "hang":
                    self.assertEqual(written, [])
                elif jobs == "1":
                    self.assertEqual(written, ["n0.png", "n1.png"])  # the pictures before the crash, the rest not
                for name in written:
                    self.assertEqual(list(open_picture(os.path.join(out_dir, name)).getdata()),
                                     list(open_picture(self.path(name)).getdata()), name)

class BatchParallel(BatchCase):
    def test_many_threads_write_the_bytes_one_thread_writes(self):
        names = ["p%02d.png" % i for i in range(8)] + ["j%02d.jpg" % i for i in range(4)]
        inputs = self.pictures(names, seed=11)
        for fmt in ("png", "jpeg"):
            with self.subTest(fmt):
                digests = []
                for jobs in ("1", "6"):
                    out_dir = self.path("out-%s-%s" % (fmt, jobs))
                    code, out, err = self.batch("Lumafold", inputs, "--format", fmt, "--jobs", jobs,
                                                out_dir=out_dir)
                    self.assertEqual(code, 0, err)
                    self.assertIn("12 of 12 picture(s) written", out)
                    digests.append({n: sha256(os.path.join(out_dir, n)) for n in sorted(os.listdir(out_dir))})
                self.assertEqual(len(digests[0]), 12)
                self.assertEqual(digests[0], digests[1])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[1:]])
