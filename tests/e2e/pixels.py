"""Screenshots as plain RGB pixel arrays, read from PPM, and the few ways the suite looks at
them: exact regions, bitmaps found on screen, and a line of text found on screen."""

import subprocess


def _ppm_header(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            while data[pos:pos + 1] not in (b"\n", b""):
                pos += 1
            continue
        start = pos
        while data[pos:pos + 1] and not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    return int(fields[1]), int(fields[2]), pos + 1


class Image:
    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = bytes(data)
        if len(self.data) < width * height * 3:
            raise ValueError("short pixel data")

    @staticmethod
    def from_ppm(data):
        width, height, offset = _ppm_header(data)
        return Image(width, height, data[offset:offset + width * height * 3])

    @staticmethod
    def load(path):
        """Any file ImageMagick reads, as RGB."""
        data = subprocess.run(["convert", path, "-alpha", "off", "-depth", "8", "ppm:-"], capture_output=True,
                              check=True).stdout
        return Image.from_ppm(data)

    def to_ppm(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + self.data

    def save(self, path):
        with open(path, "wb") as out:
            out.write(self.to_ppm())

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def inside(self, x, y):
        return 0 <= x < self.width and 0 <= y < self.height

    def crop(self, x, y, width, height):
        if x < 0 or y < 0 or x + width > self.width or y + height > self.height:
            raise ValueError(f"crop {width}x{height}+{x}+{y} leaves the {self.width}x{self.height} image")
        rows = []
        for row in range(y, y + height):
            start = 3 * (row * self.width + x)
            rows.append(self.data[start:start + 3 * width])
        return Image(width, height, b"".join(rows))

    def ink(self, threshold=128):
        """Rows of booleans: True where the pixel is dark (text, lines)."""
        result = []
        for y in range(self.height):
            row = self.data[3 * y * self.width:3 * (y + 1) * self.width]
            result.append([row[i] + row[i + 1] + row[i + 2] < 3 * threshold for i in range(0, len(row), 3)])
        return result


def find_bitmap(screen, bitmap, region, transparent=None):
    """Places in region = (x, y, w, h) of screen where bitmap shows exactly, pixels of the
    colour `transparent` matching anything. Returns the list of top-left corners."""
    rx, ry, rw, rh = region
    opaque = [(x, y, bitmap.pixel(x, y)) for y in range(bitmap.height) for x in range(bitmap.width)
              if bitmap.pixel(x, y) != transparent]
    found = []
    for oy in range(max(ry, 0), min(ry + rh, screen.height) - bitmap.height + 1):
        for ox in range(max(rx, 0), min(rx + rw, screen.width) - bitmap.width + 1):
            if all(screen.pixel(ox + x, oy + y) == colour for x, y, colour in opaque):
                found.append((ox, oy))
    return found


def render_text(text, font_file, pixel_size):
    """The text as ImageMagick draws it, black on white, at pixel_size pixels per em."""
    data = subprocess.run(["convert", "-font", font_file, "-pointsize", str(pixel_size), "-density", "72",
                           "label:" + text, "-alpha", "off", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    return Image.from_ppm(data)


def _widened(rows):
    """Each row's dark pixels spread by one pixel to the left and to the right."""
    return [[row[x] or (x > 0 and row[x - 1]) or (x + 1 < len(row) and row[x + 1]) for x in range(len(row))]
            for row in rows]


def find_text(screen, text, region, font_file, sizes=range(10, 16), margin=(2, 8), slack=False):
    """Looks for a line of text in region = (x, y, w, h) of screen. The text is drawn with the
    font at several sizes and compared, as dark and light pixels, at every place in the region,
    with a blank margin around it, so that a longer word does not pass for the text. With
    slack, a dark pixel may be one pixel to the side of where it is expected (hinting moves
    strokes a little). Returns (mismatch ratio, x, y, size) of the best place: 0 is a perfect
    match."""
    rx, ry, rw, rh = region
    area = screen.crop(rx, ry, rw, rh).ink()
    area_wide = _widened(area) if slack else area
    best = None
    for size in sizes:
        glyphs = render_text(text, font_file, size).ink()
        rows = [y for y, row in enumerate(glyphs) if any(row)]
        cols = [x for x in range(len(glyphs[0])) if any(row[x] for row in glyphs)]
        if not rows:
            continue
        vertical, right = margin
        x0, x1, y0, y1 = cols[0] - vertical, cols[-1] + right, rows[0] - vertical, rows[-1] + vertical
        template = [[glyphs[y][x] if 0 <= y < len(glyphs) and 0 <= x < len(glyphs[0]) else False
                     for x in range(x0, x1 + 1)] for y in range(y0, y1 + 1)]
        template_wide = _widened(template) if slack else template
        th, tw = len(template), len(template[0])
        dark = sum(map(sum, template))
        for oy in range(0, rh - th + 1):
            for ox in range(0, rw - tw + 1):
                misses = 0
                for y in range(th):
                    line, line_wide, want, want_wide = area[oy + y], area_wide[oy + y], template[y], template_wide[y]
                    misses += sum(1 for x in range(tw) if (want[x] and not line_wide[ox + x])
                                  or (line[ox + x] and not want_wide[x]))
                    if best is not None and misses / dark >= best[0]:
                        break
                score = misses / dark
                if best is None or score < best[0]:
                    best = (score, rx + ox, ry + oy, size)
    return best


def _ink_box(text, font_file, size):
    """(first column, first row, width) of the ink of text as render_text draws it."""
    glyphs = render_text(text, font_file, size).ink()
    rows = [y for y, row in enumerate(glyphs) if any(row)]
    cols = [x for x in range(len(glyphs[0])) if any(row[x] for row in glyphs)]
    return cols[0], rows[0], cols[-1] + 1 - cols[0]


def find_words(screen, text, region, font_file, sizes=range(10, 16)):
    """Looks for a line of several words in region = (x, y, w, h): each word on its own, with
    slack (so that a toolkit that hints and spaces a little differently still reads the
    same), one after the other, a space apart, on one baseline. Returns (the worst word's
    mismatch ratio, where each word was found); 1.0 when a word is not where it belongs."""
    words = text.split()
    rx, ry, rw, rh = region
    margin = 2  # find_text's place is the ink's corner less this margin
    worst, x, y, size = find_text(screen, words[0], region, font_file, sizes=sizes, margin=(margin, margin),
                                  slack=True)
    left, top, width = _ink_box(words[0], font_file, size)
    baseline = y + margin - top  # the top of the line of text, the same for every word
    right = x + margin + width
    found = [f"{words[0]!r} {worst:.2f} at ({x - rx},{y - ry})"]
    for index, word in enumerate(words[1:], start=2):
        left, top, width = _ink_box(word, font_file, size)
        # After the last word the line ends: a longer word does not pass for it.
        after = margin if index < len(words) else 3 * margin
        # A space is about a third of the size; hinting moves a word by a few pixels.
        start = right - margin
        place = (start, baseline + top - margin - 1, size + width + margin + after, size + 2 * margin + 2)
        result = find_text(screen, word, place, font_file, sizes=[size], margin=(margin, after), slack=True)
        if result is None:
            return 1.0, ", ".join(found + [f"{word!r} not after them"])
        score, x, y, _ = result
        found.append(f"{word!r} {score:.2f} at ({x - rx},{y - ry})")
        worst = max(worst, score)
        right = x + margin + width
    return worst, ", ".join(found)
