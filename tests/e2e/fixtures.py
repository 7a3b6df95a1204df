"""Pictures for the scenarios, made on the spot with ImageMagick (nothing binary is kept in
the repository), and their pixels as libjpeg decodes them (djpeg)."""

import os
import subprocess

from pixels import Image


def make_jpeg(path, width, height, colours=("navy", "gold"), texture=None, seed=1):
    """A three-component (RGB) JPEG of width x height: a smooth vertical gradient between two
    colours, or with texture="plasma" a cloudy picture that changes at every pixel, so that
    a shift by one pixel shows."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    first, second = colours
    source = f"plasma:{first}-{second}" if texture == "plasma" else f"gradient:{first}-{second}"
    subprocess.run(["convert", "-seed", str(seed), "-size", f"{width}x{height}", source,
                    "-type", "TrueColor", "-quality", "92", path], check=True, capture_output=True)
    return path


def decode(path):
    """The picture's pixels as libjpeg's own djpeg gives them."""
    data = subprocess.run(["djpeg", "-ppm", path], check=True, capture_output=True).stdout
    return Image.from_ppm(data)


def differing_pixels(first, second, scratch):
    """ImageMagick's count of pixels that differ at all (compare -metric AE) between two
    images of the same size."""
    a, b = os.path.join(scratch, "expected.ppm"), os.path.join(scratch, "actual.ppm")
    first.save(a)
    second.save(b)
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True)
    text = result.stderr.decode().strip().split()
    try:
        return int(float(text[0]))
    except (IndexError, ValueError):
        raise RuntimeError(f"compare gave no count: {result.stderr.decode().strip()}")
