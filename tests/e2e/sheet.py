"""The contact sheet as the user should see it, worked out from the layout rules on its own
(not read from the program): the grid for a sheet of W x H, each cell's border and where each
picture lands in its cell. Then the comparison of a screenshot with that."""

import math


class Layout:
    def __init__(self, width, height, sizes):
        """sizes: (w, h) of each open picture in list order; the grid's shape uses the largest
        width and the largest height among them."""
        self.width = width
        self.height = height
        self.sizes = list(sizes)
        n = len(self.sizes)
        max_w = max(w for w, _ in self.sizes)
        max_h = max(h for _, h in self.sizes)
        self.columns = int(math.sqrt((height / width) * (max_w / max_h) * n) + 1.0)
        rows = n // self.columns or 1
        if rows * self.columns < n:
            rows += 1
        self.rows = rows
        self.cell_w = width // self.columns
        self.cell_h = height // self.rows

    def cell(self, i):
        """Top-left corner of cell i in the sheet."""
        return (i % self.columns) * self.cell_w, (i // self.columns) * self.cell_h

    def picture_rect(self, i):
        """(left, top, right, bottom) where picture i is drawn, right and bottom exclusive."""
        x, y = self.cell(i)
        w, h = self.sizes[i]
        right, bottom = x + w, y + h
        if w > self.cell_w or h > self.cell_h:
            rw, rh = w / self.cell_w, h / self.cell_h
            scale = rh if rw < rh else rw
            right, bottom = int(x + w / scale), int(y + h / scale)
        dx = int((self.cell_w - (right - x)) / 2)
        dy = int((self.cell_h - (bottom - y)) / 2)
        return x + dx, y + dy, right + dx, bottom + dy

    def centre(self, i):
        x, y = self.cell(i)
        return x + self.cell_w // 2, y + self.cell_h // 2

    def border_pixels(self):
        """Every pixel of the cells' frames that lies on the sheet: a cell's frame runs along
        both its edges and the ones of its right and bottom neighbours."""
        pixels = set()
        for i in range(len(self.sizes)):
            x, y = self.cell(i)
            for px in range(x, x + self.cell_w + 1):
                pixels.add((px, y))
                pixels.add((px, y + self.cell_h))
            for py in range(y, y + self.cell_h + 1):
                pixels.add((x, py))
                pixels.add((x + self.cell_w, py))
        return {(x, y) for x, y in pixels if 0 <= x < self.width and 0 <= y < self.height}

    def describe(self):
        return (f"{self.width}x{self.height} sheet, {len(self.sizes)} pictures: {self.columns} columns x "
                f"{self.rows} rows of {self.cell_w}x{self.cell_h} cells")


BLACK = (0, 0, 0)


def frame_mismatches(screen, origin, layout, limit=20):
    """Compares the sheet at origin (its top-left on screen) with the layout: the frames are
    black, everything that is neither frame nor picture is not. Returns up to `limit`
    descriptions of wrong pixels, and their total count."""
    ox, oy = origin
    rects = [layout.picture_rect(i) for i in range(len(layout.sizes))]

    def in_picture(x, y):
        return any(l <= x < r and t <= y < b for l, t, r, b in rects)

    border = layout.border_pixels()
    wrong = []
    count = 0
    for y in range(layout.height):
        for x in range(layout.width):
            if in_picture(x, y):
                continue
            sx, sy = ox + x, oy + y
            if not screen.inside(sx, sy):
                continue
            black = screen.pixel(sx, sy) == BLACK
            if (x, y) in border and not black:
                count += 1
                if len(wrong) < limit:
                    wrong.append(f"({x},{y}) should be frame but is {screen.pixel(sx, sy)}")
            elif (x, y) not in border and black:
                count += 1
                if len(wrong) < limit:
                    wrong.append(f"({x},{y}) should be blank but is black")
    return wrong, count


def quick_score(screen, origin, layout):
    """How many predicted frame pixels (and their neighbours just off the frame) disagree with
    the screen: a cheap score for trying several places of the sheet."""
    ox, oy = origin
    rects = [layout.picture_rect(i) for i in range(len(layout.sizes))]
    border = layout.border_pixels()
    misses = 0
    for x, y in border:
        if any(l <= x < r and t <= y < b for l, t, r, b in rects):
            continue
        if not screen.inside(ox + x, oy + y) or screen.pixel(ox + x, oy + y) != BLACK:
            misses += 1
    return misses
