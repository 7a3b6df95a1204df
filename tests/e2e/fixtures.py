"""Pictures for the scenarios, made on the spot with ImageMagick (nothing binary is kept in
the repository), and their pixels as libjpeg decodes them (djpeg)."""

import operator
import os
import struct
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


def make_photo(path, width, height, block=250):
    """A large JPEG whose every part differs from every other: red grows from left to right,
    green from top to bottom, and blue is a chequerboard of block x block squares, so that a
    picture that is cut, shifted or scaled wrongly does not pass for it. Written row by row
    and encoded by cjpeg, which is quicker than ImageMagick at this size."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    red = bytes(x * 255 // (width - 1) for x in range(width))
    blue = [bytes(255 if (x // block + phase) % 2 else 0 for x in range(width)) for phase in (0, 1)]
    rows = []
    row = bytearray(3 * width)
    row[0::3] = red
    for y in range(height):
        row[1::3] = bytes([y * 255 // (height - 1)]) * width
        row[2::3] = blue[(y // block) % 2]
        rows.append(bytes(row))
    ppm = b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)
    subprocess.run(["cjpeg", "-quality", "92", "-outfile", path], input=ppm, check=True, capture_output=True)
    return path


def make_grey_jpeg(path, width, height):
    """A one-component (greyscale) JPEG, which the program does not open."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", f"{width}x{height}", "gradient:black-white", "-colorspace", "Gray",
                    "-type", "Grayscale", "-quality", "92", path], check=True, capture_output=True)
    return path


def make_colourful(path, width, height, block=7):
    """A JPEG with no grey in it, told from a grey background at every pixel: red fades to
    blue from left to right, and green (at most 80) grows downwards in block x block steps,
    so that a mirror, a shift or a scale shows."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    rows = []
    row = bytearray(3 * width)
    row[0::3] = bytes(255 - x * 255 // (width - 1) for x in range(width))
    row[2::3] = bytes(x * 255 // (width - 1) for x in range(width))
    for y in range(height):
        row[1::3] = bytes(y * 40 // (height - 1) + 40 * ((x // block + y // block) % 2) for x in range(width))
        rows.append(bytes(row))
    ppm = b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)
    subprocess.run(["cjpeg", "-quality", "95", "-outfile", path], input=ppm, check=True, capture_output=True)
    return path


def tag_orientation(path, value):
    """Gives the JPEG an EXIF block, as a camera writes one for a photo it stored turned: an
    APP1 segment right after the start of the image whose first IFD holds only the
    orientation tag (a SHORT)."""
    with open(path, "rb") as picture:
        data = picture.read()
    ifd = struct.pack(">H", 1) + struct.pack(">HHIHH", 0x0112, 3, 1, value, 0) + struct.pack(">I", 0)
    block = b"Exif\x00\x00" + b"MM\x00\x2a" + struct.pack(">I", 8) + ifd
    segment = b"\xff\xe1" + struct.pack(">H", len(block) + 2) + block
    with open(path, "wb") as picture:
        picture.write(data[:2] + segment + data[2:])
    return path


def decode(path):
    """The picture's pixels as libjpeg's own djpeg gives them (as stored: djpeg does not
    look at the EXIF orientation)."""
    data = subprocess.run(["djpeg", "-ppm", path], check=True, capture_output=True).stdout
    return Image.from_ppm(data)


def decode_turned_clockwise(path):
    """djpeg's pixels turned a quarter clockwise by ImageMagick, which moves pixels without
    changing them."""
    ppm = subprocess.run(["djpeg", "-ppm", path], check=True, capture_output=True).stdout
    data = subprocess.run(["convert", "ppm:-", "-rotate", "90", "ppm:-"], input=ppm, check=True,
                          capture_output=True).stdout
    return Image.from_ppm(data)


def decode_sampled(path, width, height):
    """The picture as djpeg decodes it, shrunk or enlarged to width x height by taking the
    pixel nearest to each one's centre, as the program draws it."""
    picture = decode(path)
    pick = operator.itemgetter(*[3 * ((x * 2 + 1) * picture.width // (2 * width)) + channel
                                 for x in range(width) for channel in range(3)])
    stride = 3 * picture.width
    rows = []
    for y in range(height):
        source = (y * 2 + 1) * picture.height // (2 * height)
        rows.append(bytes(pick(picture.data[source * stride:(source + 1) * stride])))
    return Image(width, height, b"".join(rows))


def differing_pixels(first, second, scratch):
    """ImageMagick's count of pixels that differ (compare -metric AE) between two images of
    the same size."""
    a, b = os.path.join(scratch, "expected.ppm"), os.path.join(scratch, "actual.ppm")
    first.save(a)
    second.save(b)
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True)
    text = result.stderr.decode().strip().split()
    try:
        return int(float(text[0]))
    except (IndexError, ValueError):
        raise RuntimeError(f"compare gave no count: {result.stderr.decode().strip()}")
