#!/usr/bin/python3
"""Makes the sample pictures the main job runs the filters on, the same pixels every time.

  stereo-pair.png        320x200 red-cyan stereo picture: the left eye's view in red, the
                         right eye's in green and blue, near things shifted further apart
  stereo-pair-alpha.png  the same with an alpha channel: opaque, with a soft-edged transparent
                         hole

Usage: /usr/bin/python3 tools/samples/make_samples.py OUTPUT_FOLDER
(Debian's Pillow belongs to /usr/bin/python3.)
"""
import math
import os
import sys

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 320, 200


def eye_view(eye):
    """One eye's grey view; eye is -1 for the left, +1 for the right. An object at disparity d
    is drawn d/2 pixels towards the nose of each eye, so nearer objects float in front."""
    view = Image.new("L", (WIDTH, HEIGHT))
    draw = ImageDraw.Draw(view)
    # Far sky, no disparity: a gradient from light to mid grey.
    for y in range(120):
        draw.line([(0, y), (WIDTH, y)], fill=200 - y // 2)
    # Ground stripes come nearer towards the bottom: their disparity grows row by row.
    for y in range(120, HEIGHT):
        shift = -eye * (y - 120) // 16
        for x in range(WIDTH):
            stripe = ((x + shift) // 20) % 2
            view.putpixel((x, y), 90 + 50 * stripe)

    def shifted(box, disparity):
        dx = -eye * disparity // 2
        return [box[0] + dx, box[1], box[2] + dx, box[3]]

    draw.polygon([(60 - eye, 110), (100 - eye, 40), (140 - eye, 110)], fill=60)  # far peak, 2
    draw.ellipse(shifted([150, 50, 230, 130], 8), fill=235, outline=30, width=3)  # middle disc
    draw.rectangle(shifted([200, 110, 290, 170], 16), fill=40)  # near block
    draw.rectangle(shifted([215, 125, 275, 155], 16), fill=170)
    return view


def stereo_pair():
    left, right = eye_view(-1), eye_view(+1)
    return Image.merge("RGB", (left, right, right))


def soft_hole_alpha():
    """Opaque everywhere but an ellipse left of centre, fully transparent in its middle and
    fading back to opaque over 18 pixels at its edge."""
    alpha = Image.new("L", (WIDTH, HEIGHT))
    cx, cy, rx, ry, feather = 110.0, 95.0, 70.0, 45.0, 18.0
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # Distance outside the ellipse's inner core, in pixels along the radius.
            d = math.hypot((x - cx) / rx, (y - cy) / ry)
            edge = (d - 1.0) * min(rx, ry) + feather
            a = 0.0 if edge <= 0 else 1.0 if edge >= feather else edge / feather
            alpha.putpixel((x, y), int(round(255 * a)))
    return alpha


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    picture = stereo_pair()
    opaque = os.path.join(folder, "stereo-pair.png")
    picture.save(opaque)
    with_alpha = picture.copy()
    with_alpha.putalpha(soft_hole_alpha())
    transparent = os.path.join(folder, "stereo-pair-alpha.png")
    with_alpha.save(transparent)
    print(opaque)
    print(transparent)


if __name__ == "__main__":
    main()
