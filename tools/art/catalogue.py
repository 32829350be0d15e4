"""Every picture of the modules' resources and the file each is stored in."""

from PIL import Image

import deliverables
import descriptions
import dib
import maker
import warning_icon


def pictures():
    """File stem -> Picture, for every bitmap."""
    out = {f"{m.name.lower()}-description": descriptions.description(m) for m in deliverables.modules()}
    return out | {
        "logo": maker.logo(),
        "word-mark": maker.word_mark(),
        "web-address": maker.web_address(),
    }


def files():
    """File name -> bytes, for everything the resource scripts include."""
    out = {f"{stem}.bmp": dib.bmp_file(picture) for stem, picture in pictures().items()}
    out["warning.ico"] = warning_icon.ico_file()
    return out


def _colours(picture):
    if picture.bits == 24:
        return picture.pixels
    flat = [level for colour in picture.palette for level in colour]
    indexed = picture.pixels.convert("P")
    indexed.putpalette(flat + [0] * (768 - len(flat)))
    return indexed.convert("RGB")


def previews(scale=8):
    """File stem -> an enlarged RGB image, for looking at the pictures and both icon images."""
    images = {stem: _colours(p) for stem, p in pictures().items()}
    images["warning-4bit"] = warning_icon.preview(4)
    images["warning-8bit"] = warning_icon.preview(8)
    return {stem: image.resize((image.width * scale, image.height * scale), Image.NEAREST)
            for stem, image in images.items()}
