"""The maker's pictures, shared by every module: the logo, the word-mark and the web address."""

import os
import re

from PIL import Image, ImageDraw

import dib
import lettering
import palettes
from lettering import Line

def _identity(name):
    """A string #define of resources/identity.h, the one place the maker's words are kept."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "identity.h")
    with open(path, encoding="ascii") as header:
        match = re.search(r'^#define %s "([^"]*)"' % name, header.read(), re.MULTILINE)
    return match.group(1)


MAKER = _identity("VELLOWAY_MAKER")
WEB_ADDRESS = _identity("VELLOWAY_WEB_ADDRESS")

GREEN = (24, 128, 56)
ORANGE = (240, 144, 16)
TEAL = (0, 120, 168)

_LOGO_SIZE = 21
_SUPERSAMPLE = 16


def logo():
    """21 x 21, 24 bits: a V of two strokes, green and teal, with an orange dot between their
    tops, on white. Drawn sixteen times larger and averaged down, so edges are smooth."""
    scale = _SUPERSAMPLE
    big = Image.new("RGB", (_LOGO_SIZE * scale,) * 2, palettes.WHITE)
    draw = ImageDraw.Draw(big)

    def polygon(points, colour):
        draw.polygon([(x * scale, y * scale) for x, y in points], fill=colour)

    polygon([(1.5, 3.0), (6.5, 3.0), (12.0, 18.5), (9.0, 18.5)], GREEN)
    polygon([(14.5, 3.0), (19.5, 3.0), (12.0, 18.5), (9.5, 13.0)], TEAL)
    draw.ellipse([8.5 * scale, 2.5 * scale, 12.5 * scale, 6.5 * scale], fill=ORANGE)
    small = big.resize((_LOGO_SIZE, _LOGO_SIZE), Image.BOX)
    return dib.Picture(small, (), 24, dib.BI_RGB)


def word_mark():
    """110 x 14, 8 bits uncompressed: the maker's name in green bold italic, smoothed along a
    256-step ramp from green (index 0) to white (index 255)."""
    line = Line(MAKER, lettering.font("DejaVuSerif-BoldItalic.ttf", 13), 1, 11, tracking=1)
    field = lettering.coverage(110, 14, [line], smooth=True)
    pixels = field.point(lambda c: palettes.coverage_to_index(c, 256))
    return dib.Picture(pixels, palettes.ramp(GREEN, palettes.WHITE, 256), 8, dib.BI_RGB)


def web_address():
    """149 x 14, 4 bits uncompressed: the web address in bold black, smoothed with a 16-step
    grey ramp."""
    line = Line(WEB_ADDRESS, lettering.font("DejaVuSans-Bold.ttf", 11), 1, 11)
    field = lettering.coverage(149, 14, [line], smooth=True)
    pixels = field.point(lambda c: palettes.coverage_to_index(c, 16))
    return dib.Picture(pixels, palettes.grey_ramp(16), 4, dib.BI_RGB)
