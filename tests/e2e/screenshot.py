"""The README's picture: the main window with a contact sheet and two picture windows beside
it, as a user arranges them, cut to the windows and scaled to 800 pixels wide."""

import os
import subprocess
import time

import fixtures
import scenarios
from xdesk import wait_until

PICTURES = [  # name, size, plasma colours, seed
    ("bay.jpg", (360, 240), ("steelblue", "khaki"), 4),
    ("dunes.jpg", (320, 220), ("peru", "lightyellow"), 9),
    ("fern.jpg", (220, 320), ("darkgreen", "yellowgreen"), 5),
    ("glacier.jpg", (340, 230), ("lightcyan", "slategray"), 12),
    ("poppies.jpg", (300, 300), ("firebrick", "olivedrab"), 2),
    ("sunset.jpg", (360, 200), ("indigo", "orange"), 21),
]


def make(ctx, output):
    folder = os.path.join(ctx.pictures, "screenshot")
    paths = [fixtures.make_jpeg(os.path.join(folder, name), w, h, colours, texture="plasma", seed=seed)
             for name, (w, h), colours, seed in PICTURES]
    program, _ = scenarios.launch(ctx, ["--open", folder], 1 + len(paths), name="screenshot")
    desk = ctx.desk
    pictures = {title: window for window, title in scenarios.picture_windows(program).items()}
    scenarios.menu(ctx, program, "alt+v", "m")
    scenarios.wait_states(ctx, list(pictures.values()), "Iconic")

    main = scenarios.main_window(ctx, program)
    desk.activate(main)
    mx, my, mw, mh = desk.client_rect(main)
    # A smaller main window, to the right, leaves room for the pictures on the left.
    desk.run("xdotool", "windowsize", "--sync", str(main), "760", "560", check=False)
    desk.move_window(main, 480, 150)
    time.sleep(0.5)
    rect = desk.client_rect(main)
    screen = desk.settled_screenshot(rect)
    sizes = [size for _, size, _, _ in PICTURES]
    layout, origin, problems = scenarios.find_sheet(screen, rect, sizes)
    if layout is None:
        raise scenarios.Failure("no contact sheet to show: " + "; ".join(problems))

    # Bring two pictures back from their cells and drag them beside the main window.
    places = {1: (40, 120), 2: (150, 420)}
    for index, (x, y) in places.items():
        cx, cy = layout.centre(index)
        desk.double_click(origin[0] + cx, origin[1] + cy)
        window = pictures[paths[index]]
        wait_until(lambda: desk.window_state(window) == "Normal", timeout=5)
        desk.move_window(window, x, y)
    time.sleep(0.5)

    windows = [main] + [pictures[paths[i]] for i in places]
    boxes = []
    for window in windows:
        x, y, w, h = desk.client_rect(window)
        left, right, top, bottom = desk.frame_extents(window)
        boxes.append((x - left, y - top, x + w + right, y + h + bottom))
    margin = 12
    x0 = max(min(b[0] for b in boxes) - margin, 0)
    y0 = max(min(b[1] for b in boxes) - margin, 0)
    x1 = min(max(b[2] for b in boxes) + margin, desk.width)
    y1 = min(max(b[3] for b in boxes) + margin, desk.height)
    raw = os.path.join(ctx.work, "screenshot.ppm")
    desk.settled_screenshot().crop(x0, y0, x1 - x0, y1 - y0).save(raw)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    subprocess.run(["convert", raw, "-resize", "800x", "-strip", "-define", "png:compression-level=9", output],
                   check=True)
    program.stop()
