"""What the Python tests know of the modules, from the one place each fact lives: the list of
deliverables from modules/deliverables.tsv, and each module's formula, caption and menu name from
tests/support/module_facts.h, asked of pixel_oracle (a native program the build makes from it).
A module without facts raises AssertionError, so the test that meets it fails."""
import os
import subprocess

ORACLE = os.environ.get("VELLOWAY_PIXEL_ORACLE", "")
TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "modules", "deliverables.tsv")


def deliverables(edits=None):
    """The deliverables' names in menu order; with `edits` ("colour" or "transparency") only those."""
    names = []
    with open(TABLE, encoding="utf-8") as table:
        for row in table:
            fields = row.rstrip("\n").split("\t")
            if row.startswith("#") or not row.strip():
                continue
            if edits is None or fields[1] == edits:
                names.append(fields[0])
    return names


def ask(*args, data=b""):
    if not ORACLE:
        raise AssertionError("VELLOWAY_PIXEL_ORACLE is not set; ctest sets it")
    done = subprocess.run([ORACLE, *map(str, args)], input=data, capture_output=True, timeout=60)
    if done.returncode != 0:
        raise AssertionError("pixel_oracle: " + done.stderr.decode(errors="replace").strip())
    return done.stdout


def facts(module):
    """{"edits", "menu-name" (bytes), "about-caption", "about-pictures"} of a module."""
    out = {}
    for line in ask("facts", module).decode().splitlines():
        key, _, value = line.partition(" ")
        out[key] = bytes.fromhex(value) if key == "menu-name" else value
    return out


def expected_pixels(module, width, height, planes, pixels, area, filter_case, layer_planes, background):
    """The bytes the module's formula makes of `pixels` (rows of width * planes bytes) for a
    record with this filter area (left, top, right, bottom), filter case, outLayerPlanes and
    16-bit background (red, green, blue)."""
    return ask("picture", module, width, height, planes, *area, filter_case, layer_planes, *background,
               data=bytes(pixels))
