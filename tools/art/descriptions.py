"""The pictures that name and describe each filter in its About box: the name in bold on the
first line, an empty line, then the sentence. Black lettering on white."""

from collections import namedtuple

import dib
import lettering
import palettes
from lettering import Line


def _indices(field, entries):
    return field.point(lambda c: palettes.coverage_to_index(c, entries))


def _layout(name, sentence, name_face, body_face, name_baseline, first_body_baseline, pitch):
    lines = [Line(name, name_face, 1, name_baseline)]
    lines += [Line(text, body_face, 1, first_body_baseline + k * pitch)
              for k, text in enumerate(sentence)]
    return lines


# Each look: the picture's size, the body's font, the baselines of the name, of the first line
# of the sentence and the pitch between lines, whether the lettering is smoothed, and how its
# coverage becomes the stored picture.
Look = namedtuple("Look", "width height body_font baselines smooth picture")


def _grey_ramp(entries, bits, compression):
    # Smoothed lettering: each pixel's coverage as one step of a grey ramp.
    return lambda field: dib.Picture(_indices(field, entries), palettes.grey_ramp(entries), bits, compression)


def _pure_black(field):
    # Every pixel inked fully or not at all, in the 16-colour palette, uncompressed.
    pixels = field.point(lambda c: palettes.WINDOWS_16_BLACK if c else palettes.WINDOWS_16_WHITE)
    return dib.Picture(pixels, palettes.WINDOWS_16, 4, dib.BI_RGB)


LOOKS = {
    # 4 bits, run-length encoded, smoothed with a 16-step grey ramp.
    "smooth-16": Look(188, 67, "DejaVuSans.ttf", (12, 37, 13), True, _grey_ramp(16, 4, dib.BI_RLE4)),
    # 4 bits uncompressed, pure black.
    "black-16": Look(189, 50, "DejaVuSans.ttf", (11, 33, 13), False, _pure_black),
    # 8 bits, run-length encoded, smoothed with a 256-step grey ramp.
    "smooth-256": Look(220, 50, "DejaVuSansCondensed.ttf", (13, 39, 13), True,
                       _grey_ramp(256, 8, dib.BI_RLE8)),
}


def description(module):
    """The description picture of a row of modules/deliverables.tsv."""
    look = LOOKS[module.look]
    lines = _layout(module.name, module.description,
                    lettering.font("DejaVuSans-Bold.ttf", 13),
                    lettering.font(look.body_font, 11),
                    *look.baselines)
    return look.picture(lettering.coverage(look.width, look.height, lines, smooth=look.smooth))
