"""Colour tables of the pictures and icons, and the mapping of ink coverage onto them."""

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)

# The sixteen colours of the standard Windows 4-bit palette: black at 0, white at 15.
WINDOWS_16 = (
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
)
WINDOWS_16_BLACK = 0
WINDOWS_16_WHITE = 15


def blend(ink, paper, paper_share):
    """ink where paper_share is 0, paper where it is 1, rounded to the nearest level."""
    return tuple(int(i + (p - i) * paper_share + 0.5) for i, p in zip(ink, paper))


def ramp(ink, paper, entries):
    """entries colours from ink (index 0) to paper (the last index) in equal steps."""
    return tuple(blend(ink, paper, k / (entries - 1)) for k in range(entries))


def grey_ramp(entries):
    return ramp(BLACK, WHITE, entries)


def coverage_to_index(coverage, entries):
    """Ink coverage 0..255 onto a ramp of entries colours: full ink is index 0, none the last."""
    last = entries - 1
    return last - (coverage * last + 127) // 255
