#!/usr/bin/env python3
"""The About box of one ARM64 module as Windows ARM64 code shows it, in Debian's arm64 Wine on
the virtual display: our ARM64 host sends About twice and closes the box with Enter, then with
Esc. Each time the box must carry the module's caption and its four pictures at their sizes,
close on the key, and the call must then return noErr without touching the data word.

usage: about_box_test.py RUNNER BUILD HOST MODULE.8bf (exit 77: no display, skipped)"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import oracle  # noqa: E402


def main():
    runner, build, host, module = sys.argv[1:5]
    if not os.environ.get("DISPLAY"):
        print("no display for the About box: skipped")
        return 77
    # The caption and the sizes of the four pictures, in the template's order, from the tests' facts.
    try:
        facts = oracle.facts(os.path.splitext(os.path.basename(module))[0])
    except AssertionError as missing:
        print("FAIL " + str(missing))
        return 1
    caption, pictures = facts["about-caption"], facts["about-pictures"]
    run = subprocess.run(["bash", runner, build, "display", "run", host, "about", module],
                         capture_output=True, text=True, timeout=600)
    print(run.stdout + run.stderr)
    seen = {}
    for line in run.stdout.splitlines():
        if line.startswith("box ") and ": " in line:
            key, fact = line[4:].split(": ", 1)
            seen.setdefault(key, []).append(fact)
    failures = []
    for key in ("enter", "escape"):
        want = [f"caption={caption}", f"pictures={pictures}", "closed=yes result=0 data=0 gone=yes"]
        if seen.get(key) != want:
            failures.append(f"closed with {key}: saw {seen.get(key)}, wanted {want}")
    if run.returncode != 0:
        failures.append(f"the host exited with {run.returncode}")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
