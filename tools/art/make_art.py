#!/usr/bin/python3
"""Draws every bitmap and the icon file of the modules' resources into a folder.

    /usr/bin/python3 tools/art/make_art.py OUT_DIR [--preview PREVIEW_DIR]

The same fonts and Pillow give the same bytes on every run. --preview also writes each picture
as a PNG, eight times enlarged, for looking at."""

import argparse
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, str(Path(__file__).resolve().parent))

import catalogue  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir", type=Path)
    parser.add_argument("--preview", type=Path)
    args = parser.parse_args()
    args.out_dir.mkdir(parents=True, exist_ok=True)
    for name, data in catalogue.files().items():
        (args.out_dir / name).write_bytes(data)
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)
        for name, image in catalogue.previews().items():
            image.save(args.preview / f"{name}.png")


if __name__ == "__main__":
    main()
