"""Lettering rasterised by FreeType (through Pillow) from the DejaVu fonts that Debian ships in
fonts-dejavu-core. Text is drawn as ink coverage (0 none, 255 full) on an "L" image, smoothed
or with every pixel either fully inked or not."""

from dataclasses import dataclass
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")


def font(file_name, pixel_size):
    # The basic layout engine: no shaping library, so the result depends on FreeType alone.
    return ImageFont.truetype(str(FONT_DIR / file_name), pixel_size,
                              layout_engine=ImageFont.Layout.BASIC)


@dataclass(frozen=True)
class Line:
    text: str
    face: ImageFont.FreeTypeFont
    left: int
    baseline: int
    tracking: int = 0  # extra pixels after each letter


def _draw(draw, line):
    if not line.tracking:
        draw.text((line.left, line.baseline), line.text, font=line.face, fill=255, anchor="ls")
        return
    x = line.left
    for letter in line.text:
        draw.text((x, line.baseline), letter, font=line.face, fill=255, anchor="ls")
        x += round(line.face.getlength(letter)) + line.tracking


def coverage(width, height, lines, smooth):
    """Ink coverage of the lines on a width x height field. Fails when a line does not fit:
    lettering is never clipped."""
    field = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(field)
    draw.fontmode = "L" if smooth else "1"
    for line in lines:
        _check_fits(line, width, height, draw.fontmode)
        _draw(draw, line)
    return field


def _check_fits(line, width, height, fontmode):
    # Drawn alone on a field with a margin of the picture's own size all round.
    probe = Image.new("L", (width * 3, height * 3), 0)
    draw = ImageDraw.Draw(probe)
    draw.fontmode = fontmode
    _draw(draw, Line(line.text, line.face, line.left + width, line.baseline + height,
                     line.tracking))
    box = probe.getbbox()
    if box is None:
        raise ValueError(f"nothing drawn for {line.text!r}")
    left, top, right, bottom = box[0] - width, box[1] - height, box[2] - width, box[3] - height
    if left < 0 or top < 0 or right > width or bottom > height:
        raise ValueError(f"{line.text!r} covers {left},{top} to {right},{bottom}, "
                         f"outside {width} x {height}")
