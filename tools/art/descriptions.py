"""The pictures that name and describe each filter in its About box: the name in bold on the
first line, an empty line, then the sentence. Black lettering on white."""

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


def _smooth_16(name, sentence):
    # 188 x 67, 4 bits, run-length encoded, smoothed with a 16-step grey ramp.
    lines = _layout(name, sentence,
                    lettering.font("DejaVuSans-Bold.ttf", 13),
                    lettering.font("DejaVuSans.ttf", 11),
                    12, 37, 13)
    field = lettering.coverage(188, 67, lines, smooth=True)
    return dib.Picture(_indices(field, 16), palettes.grey_ramp(16), 4, dib.BI_RLE4)


def _black_16(name, sentence):
    # 189 x 50, 4 bits uncompressed, pure black: every pixel is inked fully or not at all.
    lines = _layout(name, sentence,
                    lettering.font("DejaVuSans-Bold.ttf", 13),
                    lettering.font("DejaVuSans.ttf", 11),
                    11, 33, 13)
    field = lettering.coverage(189, 50, lines, smooth=False)
    pixels = field.point(lambda c: palettes.WINDOWS_16_BLACK if c else palettes.WINDOWS_16_WHITE)
    return dib.Picture(pixels, palettes.WINDOWS_16, 4, dib.BI_RGB)


def _smooth_256(name, sentence):
    # 220 x 50, 8 bits, run-length encoded, smoothed with a 256-step grey ramp.
    lines = _layout(name, sentence,
                    lettering.font("DejaVuSans-Bold.ttf", 13),
                    lettering.font("DejaVuSansCondensed.ttf", 11),
                    13, 39, 13)
    field = lettering.coverage(220, 50, lines, smooth=True)
    return dib.Picture(_indices(field, 256), palettes.grey_ramp(256), 8, dib.BI_RLE8)


LOOKS = {"smooth-16": _smooth_16, "black-16": _black_16, "smooth-256": _smooth_256}


def description(module):
    """The description picture of a row of modules/deliverables.tsv."""
    return LOOKS[module.look](module.name, module.description)
