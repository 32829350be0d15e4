"""Zoomed crops of filter results over a checkerboard, so that single pixels and transparency
can be seen.

Usage: zoom_crops.py X,Y,W,H SCALE PICTURE... 
For each PICTURE.png writes PICTURE-zoom.png: the W x H pixels at X,Y enlarged SCALE times
(each pixel a square), laid over light and dark grey squares of 2 x SCALE pixels, the way
editors show transparency. Prints the paths.
"""
import sys

from PIL import Image


def checkerboard(size, square):
    board = Image.new("RGBA", size, (255, 255, 255, 255))
    dark = Image.new("RGBA", (square, square), (204, 204, 204, 255))
    for y in range(0, size[1], square):
        for x in range(0, size[0], square):
            if (x // square + y // square) % 2:
                board.paste(dark, (x, y))
    return board


def zoom(path, box, scale):
    x, y, w, h = box
    with Image.open(path) as img:
        crop = img.convert("RGBA").crop((x, y, x + w, y + h))
    big = crop.resize((w * scale, h * scale), Image.NEAREST)
    board = checkerboard(big.size, 2 * scale + scale // 2)
    return Image.alpha_composite(board, big).convert("RGB")


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    box = tuple(int(v) for v in sys.argv[1].split(","))
    scale = int(sys.argv[2])
    for path in sys.argv[3:]:
        out = path[:-4] + "-zoom.png" if path.endswith(".png") else path + "-zoom.png"
        zoom(path, box, scale).save(out)
        print(out)


if __name__ == "__main__":
    main()
