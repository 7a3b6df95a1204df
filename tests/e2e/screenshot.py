"""The README's picture: the main window with a contact sheet and two picture windows beside
it, as a user arranges them, cut to the windows and scaled to 800 pixels wide."""

import os
import subprocess

import scenarios
from xdesk import wait_until

# Simple landscapes, drawn: name, size, sky, ground, and what stands in them.
PICTURES = [
    ("bay.jpg", (360, 240), ("lightskyblue", "white"), ("steelblue", "navy"), 0.45,
     ["fill gold circle 290,55 290,80", "fill seagreen ellipse 70,150 110,40 180,360"]),
    ("dunes.jpg", (320, 220), ("orange", "khaki"), ("sandybrown", "sienna"), 0.4,
     ["fill lightyellow circle 70,50 70,72", "fill peru ellipse 220,140 150,45 180,360"]),
    ("fern.jpg", (220, 320), ("palegreen", "white"), ("darkgreen", "forestgreen"), 0.35,
     ["fill darkolivegreen polygon 110,60 40,230 180,230", "fill saddlebrown rectangle 100,230 120,260"]),
    ("glacier.jpg", (340, 230), ("lightcyan", "slategray"), ("white", "lightblue"), 0.35,
     ["fill gainsboro polygon 20,160 130,40 240,160", "fill silver polygon 150,160 250,70 340,160"]),
    ("poppies.jpg", (300, 300), ("lightblue", "white"), ("olivedrab", "darkolivegreen"), 0.5,
     ["fill red circle 60,220 60,236", "fill crimson circle 150,250 150,268", "fill red circle 240,210 240,224"]),
    ("sunset.jpg", (360, 200), ("indigo", "orange"), ("midnightblue", "black"), 0.35,
     ["fill orangered circle 180,130 180,160"]),
]


def draw_picture(path, size, sky, ground, ground_share, shapes):
    w, h = size
    ground_h = int(h * ground_share)
    command = ["convert", "-size", f"{w}x{h}", f"gradient:{sky[0]}-{sky[1]}",
               "(", "-size", f"{w}x{ground_h}", f"gradient:{ground[0]}-{ground[1]}", ")",
               "-gravity", "south", "-composite", "-gravity", "northwest"]
    for shape in shapes:
        _, colour, primitive = shape.split(" ", 2)
        command += ["-fill", colour, "-draw", primitive]
    command += ["-type", "TrueColor", "-quality", "90", path]
    subprocess.run(command, check=True, capture_output=True)
    return path


def make(ctx, output):
    folder = os.path.join(ctx.pictures, "screenshot")
    os.makedirs(folder, exist_ok=True)
    paths = [draw_picture(os.path.join(folder, name), *rest) for name, *rest in PICTURES]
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
    desk.move_window(main, 470, 110)
    wait_until(lambda: desk.client_rect(main)[2:] == (760, 560))
    rect = desk.client_rect(main)
    sizes = [picture[1] for picture in PICTURES]
    sheet = {}

    def examine(screen):
        layout, origin, problems = scenarios.find_sheet(screen, rect, sizes)
        sheet.update(layout=layout, origin=origin)
        return "; ".join(problems)
    scenarios.look(ctx, [main], examine, "no contact sheet to show")
    layout, origin = sheet["layout"], sheet["origin"]

    # Bring two pictures back from their cells and drag them beside the main window.
    places = {1: (60, 80), 2: (340, 420)}
    for index, (x, y) in places.items():
        cx, cy = layout.centre(index)
        desk.double_click(origin[0] + cx, origin[1] + cy)
        window = pictures[paths[index]]
        wait_until(lambda: desk.window_state(window) == "Normal", timeout=5)
        desk.move_window(window, x, y)
        wait_until(lambda: desk.frame_rect(window)[:2] == (x, y), timeout=5)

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
    desk.painted_screenshot(windows).crop(x0, y0, x1 - x0, y1 - y0).save(raw)
    os.makedirs(os.path.dirname(output), exist_ok=True)
    subprocess.run(["convert", raw, "-resize", "800x", "-strip", "-define", "png:compression-level=9", output],
                   check=True)
    program.stop()
