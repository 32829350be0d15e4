"""The main job's pictures: a real photograph made into a red-cyan stereo pair.

Usage: make_photo_pair.py PHOTO OUT_DIR
Writes OUT_DIR/photo-pair.png (RGB) and OUT_DIR/photo-pair-alpha.png (the same with a soft oval
of opacity, transparent in the corners) and prints their paths. The left eye's view is the photo
seen from a little to the left, in red; the right eye's view keeps the photo's own green and
blue, so Swapeye's mean of green and blue has something to show.
"""
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter

WIDTH = 880  # large enough to see each filter, small enough to run in a moment
SHIFT = 14   # pixels between the two eyes' views


def pair(photo):
    height = round(photo.height * (WIDTH + SHIFT) / photo.width)
    scaled = photo.convert("RGB").resize((WIDTH + SHIFT, height), Image.LANCZOS)
    left = scaled.crop((0, 0, WIDTH, height))
    right = scaled.crop((SHIFT, 0, WIDTH + SHIFT, height))
    red = left.getchannel("R")
    _, green, blue = right.split()
    return Image.merge("RGB", (red, green, blue))


def soft_oval(size):
    width, height = size
    mask = Image.new("L", size, 0)
    margin = width // 12
    ImageDraw.Draw(mask).ellipse((margin, margin, width - margin, height - margin), fill=255)
    return mask.filter(ImageFilter.GaussianBlur(width // 40))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    photo_path, out = sys.argv[1:]
    os.makedirs(out, exist_ok=True)
    with Image.open(photo_path) as photo:
        opaque = pair(photo)
    transparent = opaque.copy()
    transparent.putalpha(soft_oval(opaque.size))
    for name, img in (("photo-pair.png", opaque), ("photo-pair-alpha.png", transparent)):
        path = os.path.join(out, name)
        img.save(path, optimize=False)
        print(path)


if __name__ == "__main__":
    main()
