"""The scenarios: what a user does with Tessella, and what they should see."""

import collections
import configparser
import os
import re
import shlex
import subprocess
import sys
import threading
import time
import urllib.parse

import fixtures
from pixels import Image, find_bitmap, find_text, find_words
from screenreader import ScreenReader, SessionBus, reader_python
from sheet import Layout, frame_mismatches, quick_score
from xdesk import wait_until


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


SCENARIOS = []

# The desktop a scenario runs on: screen width, height, and the height of a panel along the
# top of the screen (0 for none).
DEFAULT_DESKTOP = (1280, 1024, 0)


def scenario(name, desktop=DEFAULT_DESKTOP):
    def register(function):
        function.desktop = desktop
        SCENARIOS.append((name, function))
        return function
    return register


# Toolbar buttons, in the order of the artwork strip. All of them are always enabled, so
# each is looked for on screen exactly as drawn (a disabled one would be greyed).
TOOLBAR_BUTTONS = ["Open", "Run", "Stop", "Minimize All", "Close All", "Options", "About"]
BUTTON_FACE = (192, 192, 192)  # the artwork's background, which the toolbar does not draw
TEXT_MATCH = 0.25  # at most this share of the text's dark pixels may differ
WORD_MATCH = 0.05  # the same for each word of a line read word by word, a pixel's slack allowed


# --- helpers --------------------------------------------------------------------------------

def launch(ctx, args, windows, cwd=None, name="tessella", extra_env=None, argv0=None):
    program = ctx.launch([argv0 or ctx.binary] + list(args), cwd=cwd, name=name, extra_env=extra_env)
    found = program.wait_painted(windows, timeout=20)
    if found is None:
        now = program.titled() if program.running() else "the program exited with status %s" % program.process.poll()
        raise Failure(f"expected {windows} window(s) of the program, each painted, found {now}")
    found = program.titled()
    check(len(found) == windows, f"expected {windows} window(s), then found {len(found)}: {found}")
    return program, found


def look(ctx, windows, examine, what):
    """The screen once examine(screen) finds it right, looked at again after each paint of
    the windows (Desktop.watch); a Failure with what was last wrong if it never is."""
    screen, problem = ctx.desk.watch(windows, examine)
    check(not problem, f"{what}: {problem}")
    return screen


def main_window(ctx, program):
    window = program.main_window()
    check(window is not None, f"no main window among {program.titled()}")
    return window


def menu(ctx, program, *keys):
    """Drives a menu from the keyboard in the main window, e.g. menu(p, "alt+v", "s")."""
    ctx.desk.activate(main_window(ctx, program))
    ctx.desk.keys(*keys)


def picture_windows(program):
    return {w: t for w, t in program.titled().items() if t and t.startswith("/")}


def made_picture_windows(program):
    """The program's picture windows, those not on the screen yet as well."""
    return {w: t for w, t in program.made_windows().items() if t and t.startswith("/")}


def top_window(ctx, program):
    mine = program.windows()
    return mine[-1] if mine else None


def toolbar_buttons(ctx, screen, rect):
    """{button name: [(x, y), ...]}: where each toolbar button shows in the top strip of the
    main window."""
    x, y, w, _ = rect
    found = {}
    for index, name in enumerate(TOOLBAR_BUTTONS):
        image = ctx.toolbar_art.crop(16 * index, 0, 16, 15)
        found[name] = find_bitmap(screen, image, (x, y, min(w, 400), 90), transparent=BUTTON_FACE)
    return found


def ready_text(ctx, screen, rect):
    """Best place of the status bar's "Ready" in the bottom strip of the main window."""
    x, y, w, h = rect
    return find_text(screen, "Ready", (x, y + h - 40, min(w, 240), 40), ctx.font_file)


def toolbar_problem(ctx, screen, rect):
    """What is wrong with the toolbar: each button once, in one row, in order."""
    buttons = toolbar_buttons(ctx, screen, rect)
    missing = [name for name, places in buttons.items() if len(places) != 1]
    if missing:
        return f"toolbar buttons not shown (once each) under the menu: {missing}"
    places = [buttons[name][0] for name in TOOLBAR_BUTTONS]
    if not (all(p[1] == places[0][1] for p in places) and places == sorted(places)):
        return f"the toolbar buttons are not in one row in their order: {places}"
    return None


def ready_problem(ctx, screen, rect):
    """What is wrong with the status bar's "Ready" in its first pane."""
    ready = ready_text(ctx, screen, rect)
    if ready[0] > TEXT_MATCH:
        return f"no 'Ready' at the bottom (best match {ready[0]:.2f} at {ready[1] - rect[0]},{ready[2] - rect[1]})"
    if ready[1] - rect[0] >= 20:
        return f"'Ready' is not in the status bar's first pane (x = {ready[1] - rect[0]})"
    return None


def find_sheet(screen, rect, sizes, bottom_bar=0, top=None):
    """Where the contact sheet lies in the main window: the sheet's top edge is found as the one
    place below the menu and toolbar at which the screen agrees with the layout rules; its width
    is the window's and it reaches down to the bottom bar. Returns (layout, origin, problems)."""
    x, y, w, h = rect
    candidates = [top] if top is not None else range(y, y + 150)
    best = None
    for sheet_top in candidates:
        height = y + h - bottom_bar - sheet_top
        if height <= 0:
            continue
        layout = Layout(w, height, sizes)
        score = quick_score(screen, (x, sheet_top), layout)
        if best is None or score < best[0]:
            best = (score, sheet_top, layout)
        if score == 0:
            wrong, count = frame_mismatches(screen, (x, sheet_top), layout)
            if count == 0:
                return layout, (x, sheet_top), []
            best = (0, sheet_top, layout, wrong, count)
    if best is None:
        return None, None, ["the main window is too small for a sheet"]
    layout = best[2]
    if len(best) == 5:
        return None, None, [f"with its top at {best[1] - y} px ({layout.describe()}), {best[4]} pixels are "
                            f"wrong, e.g. " + "; ".join(best[3][:5])]
    return None, None, [f"no place of the sheet matches the layout rules; closest: top at {best[1] - y} px, "
                        f"{layout.describe()}, {best[0]} frame pixels missing"]


def check_cells(screen, origin, layout, pictures):
    """Each cell shows its own picture: a few points of the place where it is drawn have the
    colours of the matching points of the picture (within what scaling and JPEG allow), and
    right outside that place the cell is blank."""
    problems = []
    ox, oy = origin
    for i, picture in enumerate(pictures):
        left, top, right, bottom = layout.picture_rect(i)
        for fx, fy in ((0.5, 0.5), (0.15, 0.15), (0.85, 0.85), (0.15, 0.85), (0.85, 0.15)):
            sx = left + int(fx * (right - left))
            sy = top + int(fy * (bottom - top))
            want = picture.pixel(int(fx * picture.width), int(fy * picture.height))
            got = screen.pixel(ox + sx, oy + sy)
            if max(abs(a - b) for a, b in zip(want, got)) > 24:
                problems.append(f"cell {i} at ({sx},{sy}) shows {got}, the picture has {want}")
                break
    return problems


def wait_states(ctx, windows, state, timeout=8):
    return wait_until(lambda: all(ctx.desk.window_state(w) == state for w in windows), timeout=timeout)


def failure_screenshot(ctx, name):
    try:
        path = os.path.join(ctx.work, f"{name}-screen.png")
        raw = os.path.join(ctx.work, f"{name}-screen.ppm")
        ctx.desk.screenshot().save(raw)
        subprocess.run(["convert", raw, path], check=False, capture_output=True)
        os.remove(raw)
        return path
    except Exception:  # noqa: BLE001 - a screenshot is a courtesy; the failure is reported anyway
        return None


def open_dialog(ctx, program, keys, what):
    """Opens a dialog from the main window's menu and returns its window."""
    before = set(program.windows())
    menu(ctx, program, *keys)
    dialog = wait_until(lambda: next(iter(set(program.windows()) - before), None), timeout=4)
    check(dialog is not None, f"{what} shows no dialog")
    # Keys go where the focus is: to the dialog once it is painted and active.
    ready = wait_until(lambda: ctx.desk.paint_count(dialog) and ctx.desk.active_window() == dialog)
    check(ready, f"the dialog of {what} was not painted and made active")
    return dialog


def dialog_point(ctx, dialog, units, size_units):
    """Screen point of a place given in dialog units, from the dialog's size in pixels and in
    units (the template's)."""
    x, y, w, h = ctx.desk.client_rect(dialog)
    return x + round(units[0] * w / size_units[0]), y + round(units[1] * h / size_units[1])


# --- the command line -----------------------------------------------------------------------

@scenario("command-line")
def command_line(ctx):
    cases = [
        # arguments, exit status, what stdout holds, how many lines stderr has
        (["--version"], 0, lambda out: out == "Tessella 1.0.0.1\n", 0),
        (["--help"], 0, lambda out: "Usage:" in out and "--open" in out and "--version" in out, 0),
        (["--frobnicate"], 2, lambda out: out == "", 1),
        (["-x", "--version"], 2, lambda out: out == "", 1),
    ]
    for args, status, stdout_ok, stderr_lines in cases:
        result = subprocess.run([ctx.binary] + args, env=ctx.program_env(), capture_output=True, timeout=20)
        out, err = result.stdout.decode(), result.stderr.decode()
        check(result.returncode == status, f"tessella {' '.join(args)}: exit status {result.returncode}, "
                                           f"expected {status} (stderr: {err.strip()!r})")
        check(stdout_ok(out), f"tessella {' '.join(args)}: unexpected output {out!r}")
        check(len(err.splitlines()) == stderr_lines,
              f"tessella {' '.join(args)}: expected {stderr_lines} line(s) of error, got {err!r}")
        if status == 2:
            check(args[0] in err, f"the error for {args[0]} does not name it: {err!r}")


@scenario("open-unopenable-path")
def open_unopenable_path(ctx):
    """--open with paths that cannot be opened names each on the standard error stream with
    the reason, and still opens the others."""
    folder = os.path.join(ctx.pictures, "unopenable")
    path = fixtures.make_jpeg(os.path.join(folder, "present.jpg"), 160, 120, ("navy", "gold"))
    os.symlink("nowhere.jpg", os.path.join(folder, "dangling.jpg"))
    name = "open-unopenable-path"
    program, _ = launch(ctx, ["--open", "absent.jpg", "dangling.jpg", "present.jpg", "present.jpg/x.jpg"], 2,
                        cwd=folder, name=name)
    pictures = picture_windows(program)
    check(list(pictures.values()) == [path], f"opened {sorted(pictures.values())}, expected only {path}")
    expected = ["tessella: cannot open 'absent.jpg': No such file or directory",
                "tessella: cannot open 'dangling.jpg': No such file or directory",
                "tessella: cannot open 'present.jpg/x.jpg': Not a directory"]
    with open(os.path.join(ctx.work, f"{name}.log"), encoding="utf-8", errors="replace") as log:
        said = [line.rstrip("\n") for line in log if line.startswith("tessella:")]
    check(said == expected, f"the standard error stream says {said}, expected {expected}")
    program.stop()


# --- installation ---------------------------------------------------------------------------

@scenario("install")
def install(ctx):
    prefix = ctx.prefix
    check(os.access(ctx.binary, os.X_OK), f"{ctx.binary} is not an installed program")
    entry_path = os.path.join(prefix, "share", "applications", "tessella.desktop")
    check(os.path.isfile(entry_path), "no share/applications/tessella.desktop")
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(entry_path, encoding="utf-8")
    check(parser.has_section("Desktop Entry"), "the .desktop file has no [Desktop Entry] group")
    entry = parser["Desktop Entry"]
    expected = {"Type": "Application", "Name": "Tessella", "Exec": "tessella --open %F", "Icon": "tessella",
                "MimeType": "image/jpeg;"}
    for key, value in expected.items():
        check(entry.get(key) == value, f"the desktop entry's {key} is {entry.get(key)!r}, expected {value!r}")
    categories = [c for c in entry.get("Categories", "").split(";") if c]
    check({"Graphics", "Viewer"} <= set(categories), f"Categories={entry.get('Categories')!r}")
    result = subprocess.run(["desktop-file-validate", entry_path], capture_output=True)
    check(result.returncode == 0, "desktop-file-validate: " + result.stdout.decode() + result.stderr.decode())

    for size in (16, 32, 48, 64, 128):
        icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", "tessella.png")
        check(os.path.isfile(icon), f"no {size}x{size} icon at {icon}")
        image = Image.load(icon)
        check((image.width, image.height) == (size, size), f"{icon} is {image.width}x{image.height}")

    # What a file manager does with the entry: run its Exec line, with %F the chosen files,
    # finding the program on the PATH.
    picture = fixtures.make_jpeg(os.path.join(ctx.pictures, "desktop", "opened from the menu.jpg"), 160, 120)
    argv = [picture if part == "%F" else part for part in shlex.split(entry["Exec"])]
    path = os.path.join(prefix, "bin") + os.pathsep + ctx.desk.env["PATH"]
    program, found = launch(ctx, argv[1:], 2, argv0=argv[0], extra_env={"PATH": path})
    check(picture in found.values(), f"the entry's Exec opened {sorted(found.values())}, not {picture}")
    program.stop()


# --- start ----------------------------------------------------------------------------------

@scenario("start")
def start(ctx):
    program, found = launch(ctx, [], 1)
    window = next(iter(found))
    check(found[window] == "Tessella", f"the main window's caption is {found[window]!r}, not 'Tessella'")
    ctx.desk.activate(window)
    rect = ctx.desk.client_rect(window)
    # The toolbar and the bottom of the window are painted together: once the toolbar shows,
    # a status bar would show too.
    screen = look(ctx, [window], lambda screen: toolbar_problem(ctx, screen, rect), "the main window at start")
    ready = ready_text(ctx, screen, rect)
    check(ready[0] > TEXT_MATCH, "a status bar with 'Ready' is shown at start; it should be hidden")

    menu(ctx, program, "alt+v", "s")
    look(ctx, [window], lambda screen: ready_problem(ctx, screen, rect), "View > Status Bar")

    # The toolbar check above must be able to fail: hide the bar and look again.
    menu(ctx, program, "alt+v", "t")

    def toolbar_hidden(screen):
        shown = [name for name, places in toolbar_buttons(ctx, screen, rect).items() if places]
        return f"{shown} still shown" if shown else None
    look(ctx, [window], toolbar_hidden, "View > Toolbar did not hide the toolbar")
    program.stop()


# The phases a start without arguments goes through, in this order; others may come between.
STARTUP_PHASES = ["static initialisation", "viewer entered", "resources registered", "QApplication made",
                  "profile set up", "menu made", "toolbar made", "status bar made", "frame created", "shown",
                  "icon set", "initialised", "first paint", "first paint sent"]


def startup_phases(path):
    """The (milliseconds, name) pairs a run printed to its log."""
    with open(path, encoding="utf-8", errors="replace") as log:
        return [(float(m.group(1)), m.group(2)) for m in
                (re.match(r"tessella startup: (-?[\d.]+) ms (.*)", line.rstrip("\n")) for line in log) if m]


@scenario("startup-phases")
def startup_phases_printed(ctx):
    """TESSELLA_STARTUP_PHASES=1 prints the start-up's phases, in order and timed from the
    process's start; without it nothing is printed."""
    quiet, _ = launch(ctx, [], 1, name="startup-phases-off")
    quiet.stop()
    said = startup_phases(quiet.log_path)
    check(not said, f"phases printed without TESSELLA_STARTUP_PHASES: {said}")

    program, _ = launch(ctx, [], 1, name="startup-phases", extra_env={"TESSELLA_STARTUP_PHASES": "1"})
    path = program.log_path
    wait_until(lambda: any(name == "first paint sent" for _, name in startup_phases(path)), timeout=10)
    program.stop()
    said = startup_phases(path)
    names = [name for _, name in said]
    missing = [name for name in STARTUP_PHASES if name not in names]
    check(not missing, f"phases {missing} not printed; printed {names}")
    order = sorted(STARTUP_PHASES, key=names.index)
    check(order == STARTUP_PHASES, f"phases printed in the order {order}")
    times = [ms for ms, _ in said]
    check(times == sorted(times), f"the phases' times go backwards: {said}")
    # The libraries are loaded before the program's own first code runs, which takes time.
    check(0 < times[0] < times[-1], f"the first phase at {times[0]} ms, the last at {times[-1]} ms")
    check(len(names) == len(set(names)), f"a phase printed twice: {names}")

    # A picture named on the command line is begun by the starter, before the viewer is
    # loaded, and the viewer adopts that decode before it starts decoding on its own.
    _, photos = make_photo_folder(ctx, "phases", 1, 1600, 1200)
    program, _ = launch(ctx, ["--open", photos[0]], 2, name="startup-phases-open",
                        extra_env={"TESSELLA_STARTUP_PHASES": "1"})
    path = program.log_path
    wait_until(lambda: any(name == "first picture decoded" for _, name in startup_phases(path)), timeout=10)
    program.stop()
    names = [name for _, name in startup_phases(path)]
    wanted = ["viewer entered", "begun decode adopted", "pictures' decodes started", "first picture decoded"]
    check(all(name in names for name in wanted), f"phases {wanted} not all printed; printed {names}")
    check(sorted(wanted, key=names.index) == wanted, f"the begun decode's phases out of order: {names}")


def status_text(ctx, screen, rect, text):
    """How well the status bar's first pane shows text (0 is a perfect match)."""
    x, y, w, h = rect
    return find_text(screen, text, (x, y + h - 40, min(w, 240), 40), ctx.font_file)[0]


@scenario("toolbar-prompt")
def toolbar_prompt(ctx):
    """Pointing at a toolbar button puts its prompt in the status bar; pointing away from it
    brings back "Ready", with no menu opened in between."""
    program, found = launch(ctx, [], 1)
    window = next(iter(found))
    menu(ctx, program, "alt+v", "s")
    rect = ctx.desk.client_rect(window)
    screen = look(ctx, [window], lambda screen: ready_problem(ctx, screen, rect), "View > Status Bar")
    places = toolbar_buttons(ctx, screen, rect)["Options"]
    check(len(places) == 1, f"the Options button is not found once on the toolbar: {places}")
    bx, by = places[0]
    ctx.desk.point_at(bx + 8, by + 7)
    shown = wait_until(lambda: status_text(ctx, ctx.desk.screenshot(), rect, "Options") <= TEXT_MATCH, timeout=4)
    check(shown, "pointing at the Options button does not put 'Options' in the status bar")
    # Away from the toolbar, onto the empty contact sheet.
    ctx.desk.point_at(rect[0] + rect[2] // 2, rect[1] + rect[3] // 2)
    back = wait_until(lambda: status_text(ctx, ctx.desk.screenshot(), rect, "Ready") <= TEXT_MATCH, timeout=4)
    check(back, "the prompt stays in the status bar after the pointer left the button; 'Ready' should return")
    program.stop()


# --- one picture ----------------------------------------------------------------------------

def check_picture_window(ctx, window, path, scratch, expected=None):
    """The picture's window shows the picture (by default as djpeg decodes the file) pixel for
    pixel in its client area, which is exactly the picture's size."""
    expected = expected or fixtures.decode(path)
    rect = ctx.desk.client_rect(window)
    check(rect[2:] == (expected.width, expected.height),
          f"{path}: client area {rect[2]}x{rect[3]}, picture {expected.width}x{expected.height}")
    ctx.desk.activate(window)

    def examine(screen):
        different = fixtures.differing_pixels(expected, screen.crop(*rect), scratch)
        return f"{different} pixels differ from the expected picture" if different else None
    look(ctx, [window], examine, path)


@scenario("open-one-picture")
def open_one_picture(ctx):
    folder = os.path.join(ctx.pictures, "one")
    # An odd width, so that rows carry padding, and a name with a space.
    path = fixtures.make_jpeg(os.path.join(folder, "quay at dusk.jpg"), 413, 287, ("darkslateblue", "orange"),
                              texture="plasma", seed=7)
    fixtures.make_jpeg(os.path.join(folder, "other.jpg"), 120, 90)
    program, found = launch(ctx, ["--open", "quay at dusk.jpg"], 2, cwd=folder)
    pictures = picture_windows(program)
    check(list(pictures.values()) == [path], f"picture windows {sorted(pictures.values())}, expected [{path!r}]")
    check(sorted(found.values()) == sorted(["Tessella", path]), f"windows {found}")
    check_picture_window(ctx, next(iter(pictures)), path, ctx.scratch("one"))
    program.stop()


@scenario("sync-request-answered")
def sync_request_answered(ctx):
    """A compositing window manager asks a window to sync when it shows or configures it, and
    shows none of its new pixels until the window's counter says a frame is drawn. A window
    with nothing new to paint answers all the same, whether the window manager then leaves it
    where it is (a ConfigureNotify that changes nothing) or sends nothing more: otherwise
    metacity's compositor shows it black, or at its old size."""
    folder = os.path.join(ctx.pictures, "sync")
    path = fixtures.make_jpeg(os.path.join(folder, "asked.jpg"), 211, 143, ("teal", "salmon"))
    program, _ = launch(ctx, ["--open", path], 2, cwd=folder, name="sync")
    window = next(iter(picture_windows(program)))
    with ctx.desk.connection() as connection:
        counter = (connection.cardinals(window, "_NET_WM_SYNC_REQUEST_COUNTER") or [None])[0]
        check(counter, "the picture window offers no sync counter (_NET_WM_SYNC_REQUEST_COUNTER)")
        x, y, w, h = ctx.desk.client_rect(window)
        for what, configure in (("configured as it was", True), ("nothing more sent", False)) * 2:
            want = connection.sync_counter(counter) + 1000
            connection.ask_sync(window, want)
            if configure:
                connection.configured(window, x, y, w, h)
            check(wait_until(lambda: connection.sync_counter(counter) == want, timeout=5),
                  f"asked for a sync, {what}: the window left its counter at {connection.sync_counter(counter)}, "
                  f"not {want}")
    program.stop()


@scenario("large-picture-uncovered")
def large_picture_uncovered(ctx):
    """A picture window with a large surface, which the program gives back once the window's
    pixels are with the window system (at once, unless a test sets a delay), is covered by
    another window and uncovered: the program is asked for its pixels again (unless a
    compositing manager keeps a copy of the window) and shows the picture pixel for pixel."""
    folder = os.path.join(ctx.pictures, "uncovered")
    # 1100 x 760 x 4 bytes is above the 2 MiB from which a surface is a large one.
    path = fixtures.make_photo(os.path.join(folder, "wide.jpg"), 1100, 760, block=37)
    program, _ = launch(ctx, ["--open", path], 2)
    picture = next(iter(picture_windows(program)))
    scratch = ctx.scratch("uncovered")
    check_picture_window(ctx, picture, path, scratch)
    rect = ctx.desk.client_rect(picture)
    expected = fixtures.decode(path)

    # The main window, made larger than the picture, goes over it.
    main = main_window(ctx, program)
    ctx.desk.activate(main)
    ctx.desk.run("xdotool", "windowsize", "--sync", str(main), str(rect[2] + 60), str(rect[3] + 60), check=False)
    ctx.desk.move_window(main, max(rect[0] - 30, 0), max(rect[1] - 30, 0))
    ctx.desk.activate(main)

    def covered(screen):
        different = fixtures.differing_pixels(expected, screen.crop(*rect), scratch)
        return None if different > 0.9 * rect[2] * rect[3] else f"only {different} pixels of the picture are hidden"
    look(ctx, [main], covered, "the main window did not cover the picture")

    before = ctx.desk.paint_count(picture)
    ctx.desk.run("xdotool", "windowminimize", "--sync", str(main), check=False)
    check(wait_states(ctx, [main], "Iconic"), "the main window was not minimised")
    check_picture_window(ctx, picture, path, scratch)
    # Without a request for pixels the check above would prove nothing about the program;
    # a compositing manager shows the uncovered window from its own copy, without one.
    check(ctx.desk.composited() or ctx.desk.paint_count(picture) > before,
          "uncovering the picture window did not reach the program")
    program.stop()


@scenario("open-turned-photo")
def open_turned_photo(ctx):
    """A photo stored on its side with the EXIF orientation 6 ("turn 90 degrees clockwise"),
    as a phone held upright writes it, opens in a window of the upright size showing the
    upright picture."""
    folder = os.path.join(ctx.pictures, "turned")
    path = fixtures.make_jpeg(os.path.join(folder, "portrait.jpg"), 331, 217, ("darkgreen", "khaki"),
                              texture="plasma", seed=11)
    fixtures.tag_orientation(path, 6)
    program, _ = launch(ctx, ["--open", path], 2, cwd=folder, name="turned")
    pictures = picture_windows(program)
    check(list(pictures.values()) == [path], f"picture windows {sorted(pictures.values())}, expected [{path!r}]")
    check_picture_window(ctx, next(iter(pictures)), path, ctx.scratch("turned"),
                         expected=fixtures.decode_turned_clockwise(path))
    program.stop()


# --- a folder: every picture, the contact sheet, a double-click ------------------------------

SHEET_PICTURES = [  # name, size, colours
    ("a.jpg", (400, 300), ("red", "yellow")),
    ("b.jpg", (200, 500), ("blue", "cyan")),
    ("c.jpg", (640, 360), ("darkgreen", "lime")),
    ("d.jpg", (150, 150), ("purple", "pink")),
    ("e.jpg", (500, 500), ("saddlebrown", "wheat")),
]


def make_sheet_folder(ctx, name):
    folder = os.path.join(ctx.pictures, name)
    paths = [fixtures.make_jpeg(os.path.join(folder, file), w, h, colours) for file, (w, h), colours in SHEET_PICTURES]
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a picture\n")
    return folder, paths


def check_folder_opened(ctx, program, folder, paths):
    """Every picture of the folder in a window of its own, then the contact sheet with a cell
    per picture, with and without the status bar, and a double-click on a cell."""
    pictures = picture_windows(program)
    check(sorted(pictures.values()) == sorted(paths), f"picture windows {sorted(pictures.values())}, "
                                                      f"expected {sorted(paths)}")
    by_path = {title: window for window, title in pictures.items()}
    for path, (_, size, _) in zip(paths, SHEET_PICTURES):
        rect = ctx.desk.client_rect(by_path[path])
        check(rect[2:] == size, f"{path}: window client area {rect[2]}x{rect[3]}, picture {size[0]}x{size[1]}")

    # The picture windows sit over the main window: put them away to see the sheet.
    menu(ctx, program, "alt+v", "m")
    check(wait_states(ctx, list(pictures), "Iconic"), "View > Minimize All left picture windows on screen")
    main = main_window(ctx, program)
    ctx.desk.activate(main)
    rect = ctx.desk.client_rect(main)
    sizes = [size for _, size, _ in SHEET_PICTURES]
    decoded = [fixtures.decode(p) for p in paths]
    sheet = {}

    def examine(screen):
        layout, origin, problems = find_sheet(screen, rect, sizes)
        if layout is not None:
            problems = check_cells(screen, origin, layout, decoded)
            sheet.update(layout=layout, origin=origin)
        return "; ".join(problems)
    screen = look(ctx, [main], examine, "contact sheet")
    layout, origin = sheet["layout"], sheet["origin"]
    # The toolbar lies between the menu and the sheet.
    buttons = toolbar_buttons(ctx, screen, rect)
    check(all(places and places[0][1] + 15 <= origin[1] for places in buttons.values()),
          f"the toolbar buttons {buttons} are not above the sheet, whose top is at {origin[1] - rect[1]}")

    # With the status bar the sheet is laid out again in less height.
    menu(ctx, program, "alt+v", "s")

    def relaid_sheet(screen):
        problem = ready_problem(ctx, screen, rect)
        if problem:
            return problem
        for status_height in range(8, 60):
            relaid, shown_origin, _ = find_sheet(screen, rect, sizes, bottom_bar=status_height, top=origin[1])
            if relaid:
                sheet.update(layout=relaid, origin=shown_origin)
                return None
        return "the contact sheet does not follow the layout rules"
    look(ctx, [main], relaid_sheet, "View > Status Bar")
    relaid, shown_origin = sheet["layout"], sheet["origin"]
    check(relaid.height < layout.height, "the sheet did not lose height to the status bar")

    # Double-click on a cell brings that picture's window back and to the top.
    target = 2
    cx, cy = relaid.centre(target)
    ctx.desk.double_click(shown_origin[0] + cx, shown_origin[1] + cy)
    window = by_path[paths[target]]
    raised = wait_until(lambda: ctx.desk.window_state(window) == "Normal" and top_window(ctx, program) == window,
                        timeout=5)
    check(raised, f"double-click on cell {target} did not raise {paths[target]} "
                  f"(state {ctx.desk.window_state(window)}, top {ctx.desk.window_title(top_window(ctx, program))})")
    others = [w for w in pictures if w != window]
    check(all(ctx.desk.window_state(w) == "Iconic" for w in others), "the double-click restored other windows too")


@scenario("open-folder")
def open_folder(ctx):
    folder, paths = make_sheet_folder(ctx, "sheet")
    program, _ = launch(ctx, ["--open", folder], 1 + len(paths))
    check_folder_opened(ctx, program, folder, paths)
    program.stop()


NOT_RGB = "We do not support non-RGB color spaces"


def decoder_box(ctx, program):
    """The decoder's message box ("JPEG Error") once it is painted, or None."""
    found = [w for w, title in program.titled().items() if title == "JPEG Error"] if program.running() else []
    return found[0] if found and ctx.desk.paint_count(found[0]) else None


def check_box_says(ctx, dialog, text):
    x, y, w, h = ctx.desk.client_rect(dialog)

    def says(screen):
        score, where = find_words(screen, text, (x, y, w, h), ctx.font_file)
        return None if score <= WORD_MATCH else where
    look(ctx, [dialog], says, f"the message box does not say {text!r}")


@scenario("greyscale-message-box")
def greyscale_message_box(ctx):
    """A folder with a greyscale picture among colour ones, opened from the command line: the
    decoder's message box shows with its caption and text, holds the opening until it is
    answered, and after OK every picture has its window (the greyscale one an empty one)."""
    folder = os.path.join(ctx.pictures, "greyscale")
    colour = [fixtures.make_jpeg(os.path.join(folder, name), 160, 120, colours)
              for name, colours in (("a.jpg", ("navy", "gold")), ("c.jpg", ("maroon", "white")))]
    grey = fixtures.make_grey_jpeg(os.path.join(folder, "b.jpg"), 160, 120)
    program = ctx.launch([ctx.binary, "--open", folder], name="greyscale")

    dialog = wait_until(lambda: decoder_box(ctx, program), timeout=20)
    check(dialog is not None, f"no painted message box captioned 'JPEG Error'; the program shows {program.titled()}")
    # The box holds the opening: the pictures before the greyscale one have their windows,
    # and nothing more opens until it is answered.
    before = sorted(path for path in colour if path < grey)

    def check_held(when):
        opened = sorted(picture_windows(program).values())
        check(opened == before, f"{when}, the picture windows are {opened}, not {before}")
    check_held("as the box shows")

    check_box_says(ctx, dialog, NOT_RGB)
    check_held("once the box has been read")

    ctx.desk.activate(dialog)
    ctx.desk.keys("Return")
    check(wait_until(lambda: dialog not in program.windows()), "Enter did not answer the message box")
    check(program.wait_painted(1 + len(colour) + 1, timeout=20) is not None,
          f"opening did not go on after OK: the program shows {program.titled()}")
    opened = sorted(picture_windows(program).values())
    check(opened == sorted(colour + [grey]), f"after OK the picture windows are {opened}")
    check(all(title != "JPEG Error" for title in program.titled().values()), "a second message box came up")
    program.stop()


# --- whole folders --------------------------------------------------------------------------

# Enough detailed photos that an open lasts some seconds on a fast machine too.
FOLDER_PHOTOS = 100


def make_photo_folder(ctx, name, count, width, height, make=fixtures.make_photo):
    """A folder of count photos, one photo under count names (distinct paths are distinct
    pictures to the program, and one photo is quick to make)."""
    folder = os.path.join(ctx.pictures, name)
    first = os.path.join(folder, "photo-000.jpg")
    paths = [os.path.join(folder, f"photo-{i:03d}.jpg") for i in range(count)]
    if all(os.path.exists(path) for path in paths):
        return folder, paths  # made for an earlier scenario
    make(first, width, height)
    paths = [first]
    for i in range(1, count):
        paths.append(os.path.join(folder, f"photo-{i:03d}.jpg"))
        os.link(first, paths[-1])
    return folder, paths


def painted_pictures(ctx, program):
    return [w for w in picture_windows(program) if ctx.desk.paint_count(w)]


def short_memory_note(program):
    """Why an open of many photos may have ended early: the program's box that no more
    pictures could be made, which it shows when the machine's memory runs short (another
    program's, on a shared machine)."""
    if "JPEG Error" not in program.titled().values():
        return ""
    with open("/proc/meminfo") as info:
        available = re.search(r"^MemAvailable:\s*(\d+)", info.read(), re.M)
    return (f"; the program says it could make no more pictures ('JPEG Error'): memory ran short, "
            f"{int(available.group(1)) // 1024 if available else '?'} MiB available now")


@scenario("folder-first-picture-at-once")
def folder_first_picture_at_once(ctx):
    """A folder of photos from the command line: the first picture window is on the screen
    while most of the folder is still to open, and the main window counts the pictures."""
    folder, paths = make_photo_folder(ctx, "photos", FOLDER_PHOTOS, 4000, 3000, fixtures.make_colourful)
    program = ctx.launch([ctx.binary, "--open", folder], name="folder-first")
    # The captions seen meanwhile: on a fast machine the whole open takes about a second.
    captions = set()

    def first_painted():
        main = program.main_window()
        if main:
            captions.add(ctx.desk.window_title(main) or "")
        return painted_pictures(ctx, program) or None
    first = wait_until(first_painted, timeout=30, interval=0.02)
    check(first is not None, f"no picture window was painted; the program shows {program.titled()}")
    opened = len(picture_windows(program))
    check(opened < FOLDER_PHOTOS // 2, f"the first picture was painted only once {opened} of {FOLDER_PHOTOS} windows were made")
    first_painted()
    counts = [caption for caption in captions if caption.startswith("Opening ")]
    check(counts, f"the main window did not count the pictures: its captions were {sorted(captions)!r}")
    check(all(caption.endswith(f" of {FOLDER_PHOTOS}") for caption in counts), f"the main window's captions were {counts!r}")
    check(program.wait_painted(1 + FOLDER_PHOTOS, timeout=120) is not None,
          f"expected {FOLDER_PHOTOS} painted picture windows, found {len(picture_windows(program))}"
          + short_memory_note(program))
    # With a colormap of their own, every focus change among the windows made the X server tell
    # the window manager of each of them.
    with ctx.desk.connection() as connection:
        default = connection.colormap(connection.root())
        own = [w for w in [main_window(ctx, program), *picture_windows(program)] if connection.colormap(w) != default]
    check(not own, f"{len(own)} of the program's windows do not use the screen's default colormap")
    check(wait_until(lambda: ctx.desk.window_title(main_window(ctx, program)) == "Tessella", timeout=10),
          f"the caption is {ctx.desk.window_title(main_window(ctx, program))!r} after the open")
    program.stop()


@scenario("folder-escape")
def folder_escape(ctx):
    """Escape early in the open of a large folder ends it: fewer windows than pictures, no
    more coming, and the program answers (Close All closes them)."""
    folder, paths = make_photo_folder(ctx, "photos", FOLDER_PHOTOS, 4000, 3000, fixtures.make_colourful)
    # One decoder, so that the open lasts seconds on a fast machine too: with one for each
    # core, such a machine opens the hundred photos in about a second.
    program = ctx.launch([ctx.binary, "--open", folder], name="folder-escape", extra_env={"TESSELLA_DECODE_WORKERS": "1"})
    check(wait_until(lambda: painted_pictures(ctx, program) or None, timeout=30) is not None,
          f"no picture window was painted; the program shows {program.titled()}")
    # The key goes where the keyboard is: a user presses it in one of the program's windows.
    check(wait_until(lambda: ctx.desk.window_pid(ctx.desk.active_window() or 0) == program.pid, interval=0.02),
          f"none of the program's windows has the keyboard: the active window is {ctx.desk.active_window()}")
    ctx.desk.keys("Escape", delay_ms=0)  # a user who changes their mind as the first picture shows
    main = main_window(ctx, program)
    check(wait_until(lambda: ctx.desk.window_title(main) == "Tessella", timeout=10),
          f"the open did not end: the caption is {ctx.desk.window_title(main)!r}")
    # Once the caption is back the open is over: it makes no more windows, though a compositor
    # may put the last it made on the screen later.
    made = made_picture_windows(program)
    opened = len(made)
    check(0 < opened < FOLDER_PHOTOS, f"{opened} of {FOLDER_PHOTOS} pictures opened after Escape")
    check(program.wait_painted(1 + opened, timeout=10) is not None,
          f"expected the {opened} picture windows made to be painted, found {program.titled()}")
    check(made_picture_windows(program) == made, f"the open went on after its caption came back: {program.titled()}")
    menu(ctx, program, "alt+v", "c")
    check(wait_until(lambda: not picture_windows(program), timeout=15),
          f"Close All left {len(picture_windows(program))} picture windows")
    program.stop()


def root_events(text):
    """The events xev printed for the root window's children: (kind, window, fields) in order,
    fields holding the geometry of a configure and the new parent of a reparent."""
    events = []
    for block in text.split("\n\n"):
        kind = block.split(" ", 1)[0].strip()
        found = re.search(r"event 0x[0-9a-f]+, window (0x[0-9a-f]+)", block)
        if not found:
            continue
        fields = {}
        geometry = re.search(r"\((-?\d+),(-?\d+)\), width (\d+), height (\d+)", block)
        if geometry:
            fields["rect"] = tuple(int(v) for v in geometry.groups())
        parent = re.search(r"parent (0x[0-9a-f]+)", block)
        if parent:
            fields["parent"] = int(parent.group(1), 16)
        events.append((kind, int(found.group(1), 16), fields))
    return events


def watched_events(text):
    """What xwatch.py logged of the windows: (kind, window, fields) in order, fields holding
    the rectangle of a create or a configure (in the parent's coordinates, or the root's when
    the window manager sent it: "sent"), and the new parent of a reparent."""
    events = []
    for line in text.splitlines():
        found = re.match(r"\s*[\d.]+ (create|map|configure|reparent) (0x[0-9a-f]+)(?: in(?:to)? (0x[0-9a-f]+))?"
                         r"(?: (?:at )?(?:(\d+)x(\d+))?\+(-?\d+)\+(-?\d+))?( sent)?$", line)
        if not found:
            continue
        kind, window = found.group(1), int(found.group(2), 16)
        fields = {"sent": bool(found.group(8))}
        if kind == "reparent":
            fields["parent"] = int(found.group(3), 16)
            fields["at"] = (int(found.group(6)), int(found.group(7)))
        elif found.group(4):
            width, height, x, y = (int(v) for v in found.group(4, 5, 6, 7))
            fields["rect"] = (x, y, width, height)
        events.append((kind, window, fields))
    return events


def client_changes(events, window):
    """Whether the window was mapped, and each place and size it had on the screen after its
    map: in its frame, where the frame is, unless the window manager has said since where it
    put it."""
    frame, frame_at, inside, size, said = None, (0, 0), (0, 0), None, None
    rect, mapped, changes = None, False, []
    for kind, each, fields in events:
        if kind == "configure" and frame is not None and each == frame and not fields["sent"]:
            frame_at = fields["rect"][:2]
        elif each != window:
            continue
        elif kind == "map":
            mapped = True
        elif kind == "reparent":
            frame, inside, said = fields["parent"], fields["at"], None
        elif kind == "create":
            frame_at, size = fields["rect"][:2], fields["rect"][2:]
        elif kind == "configure" and fields["sent"]:
            said = fields["rect"]
        elif kind == "configure":
            inside, size, said = fields["rect"][:2], fields["rect"][2:], None
            if frame is None:
                frame_at, inside = inside, (0, 0)
        if size is None:
            continue
        new = said or (frame_at[0] + inside[0], frame_at[1] + inside[1]) + size
        if mapped and rect is not None and new != rect:
            changes.append(new)
        rect = new
    return mapped, changes


def open_folder_painted(ctx, folder, paths):
    """The program opening the folder, once it has painted a window for each of its pictures."""
    program = ctx.launch([ctx.binary, "--open", folder], name="mapped-once")
    check(program.wait_painted(1 + len(paths), timeout=60) is not None,
          f"expected {len(paths)} painted picture windows, found {program.titled()}")
    return program


def folder_picture_windows(program, paths):
    """The program's windows of the pictures, one for each."""
    pictures = [w for w, title in program.titled().items() if title in paths]
    check(len(pictures) == len(paths), f"picture windows: {program.titled()}")
    return pictures


def maximize_offered(ctx, window):
    """Whether the window's Motif hints let the window manager maximize it."""
    found = re.search(r"=\s*(\w+),\s*(\w+)", ctx.desk.xprop(window, "_MOTIF_WM_HINTS") or "")
    if not found:
        return True  # no hints: every function
    flags, functions = (int(value, 0) for value in found.groups())
    if not flags & 1:
        return True  # no functions given: every function
    return bool(functions & 16) != bool(functions & 1)  # listed, or all but those listed


def check_can_maximize(ctx, windows):
    """Once on the screen, the windows can be maximized again: they were mapped without the
    maximize function, so that the window manager would not maximize them then. (mutter and
    metacity do not say so in _NET_WM_ALLOWED_ACTIONS when only that function comes back, but
    maximize the window when asked.)"""
    check(wait_until(lambda: all(maximize_offered(ctx, w) for w in windows)),
          f"{sum(not maximize_offered(ctx, w) for w in windows)} of the picture windows cannot be maximized")


def folder_windows_mapped_once_composited(ctx, folder, paths):
    """Under a compositor that draws frames itself (mutter), the frame's X window is mapped at
    the client's rectangle and sized around it before anything of it is shown: what the user
    sees is the picture's own window, and where the compositor says it is."""
    log = os.path.join(ctx.work, "mapped-once-xwatch.log")
    watcher = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "xwatch.py"), log],
                               env=ctx.desk.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=ctx.preexec)

    def logged():
        try:
            with open(log, encoding="utf-8") as told:
                return told.read()
        except FileNotFoundError:
            return ""
    try:
        check(wait_until(lambda: "watching" in logged()), "xwatch.py reports nothing")
        program = open_folder_painted(ctx, folder, paths)
    finally:
        watcher.terminate()
        watcher.wait(timeout=10)
    events = watched_events(logged())
    pictures = folder_picture_windows(program, paths)
    maps = {}
    for picture in pictures:
        mapped, changes = client_changes(events, picture)
        check(mapped, f"no map of window {picture:#x} was seen")
        maps[picture] = (min(i for i, e in enumerate(events) if e[1] == picture and e[0] == "map"), changes)
    moved = [changes for _, changes in sorted(maps.values())[1:] if changes]
    check(not moved, f"{len(moved)} of the {len(paths) - 1} picture windows after the first moved after their map: {moved}")
    check_can_maximize(ctx, pictures)
    program.stop()


@scenario("folder-windows-mapped-once")
def folder_windows_mapped_once(ctx):
    """A folder of photos larger than the screen: after the first, whose frame the window
    manager is still to tell, each picture window is mapped where and as large as it stays.
    Moved or resized after its map, it would uncover the windows below it, which all paint
    again."""
    folder, paths = make_photo_folder(ctx, "six", 6, 4000, 3000, fixtures.make_colourful)
    if ctx.desk.rootless:
        folder_windows_mapped_once_composited(ctx, folder, paths)
        return
    watcher = subprocess.Popen(["xev", "-root", "-event", "substructure", "-event", "property"], env=ctx.desk.env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.extend(watcher.stdout), daemon=True)
    reader.start()
    try:
        # Listening once it reports a change of the root's own properties.
        check(wait_until(lambda: ctx.desk.run("xprop", "-root", "-f", "_TESSELLA_E2E", "8s", "-set", "_TESSELLA_E2E", "x")
                         is None or any("PropertyNotify" in line for line in lines)), "xev reports nothing")
        program = open_folder_painted(ctx, folder, paths)
    finally:
        watcher.terminate()
        reader.join(timeout=10)
    events = root_events("".join(lines))
    frames = {}  # the window manager's frame of each client, or the client itself
    for kind, window, fields in events:
        if kind == "ReparentNotify":
            frames[window] = fields["parent"]
    pictures = folder_picture_windows(program, paths)
    moves = {}
    for picture in pictures:
        frame = frames.get(picture, picture)
        mapped, changes, last = False, [], None
        for kind, window, fields in events:
            if window != frame:
                continue
            if kind == "MapNotify":
                mapped = True
            elif kind == "ConfigureNotify":
                if mapped and last is not None and fields["rect"] != last:
                    changes.append(fields["rect"])
                last = fields["rect"]
        check(mapped, f"no map of window {picture:#x} (frame {frame:#x}) was seen")
        moves[picture] = (min(i for i, e in enumerate(events) if e[1] == frame and e[0] == "MapNotify"), changes)
    in_order = sorted(moves.values())
    moved = [changes for _, changes in in_order[1:] if changes]
    check(not moved, f"{len(moved)} of the {len(paths) - 1} picture windows after the first moved after their map: {moved}")
    check_can_maximize(ctx, pictures)
    program.stop()


# A process that holds memory, every page touched, until it is ended: what a browser or an
# editor is to a desktop that runs short of memory.
MEMORY_HOG = r"""
import ctypes, mmap, sys
size = int(sys.argv[1])
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
address = libc.mmap(None, size, mmap.PROT_READ | mmap.PROT_WRITE, mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
if address in (None, ctypes.c_void_p(-1).value):
    sys.exit("mmap failed")
if libc.madvise(ctypes.c_void_p(address), ctypes.c_size_t(size), 23) != 0:  # MADV_POPULATE_WRITE
    page = mmap.PAGESIZE
    for offset in range(0, size, page):
        ctypes.c_char.from_address(address + offset).value = b"x"
print("ready", flush=True)
sys.stdin.read()
"""
LEFT_FREE = 5 << 29  # 2.5 GiB


def meminfo(field):
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def peak_resident(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


@scenario("memory-scarce")
def memory_scarce(ctx):
    """With another program holding all but 2.5 GiB of the machine's memory, a folder whose
    pictures need twice that: the pictures that fit open, one box says that no more could be
    made, the open ends there, and the other program is still alive."""
    width, height = 6000, 4000  # a 72 MB block each
    count = 2 * LEFT_FREE // (width * height * 3) + 2
    folder, paths = make_photo_folder(ctx, "scarce", count, width, height)
    hold = meminfo("MemAvailable") - LEFT_FREE
    check(hold > 0, f"this machine has less than {LEFT_FREE >> 20} MiB available to begin with")
    hog = subprocess.Popen(["python3", "-c", MEMORY_HOG, str(hold)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        check(hog.stdout.readline().strip() == b"ready", "the memory holder could not take its memory")
        free_at_start = meminfo("MemAvailable")
        program = ctx.launch([ctx.binary, "--open", folder], name="memory-scarce")

        dialog = wait_until(lambda: decoder_box(ctx, program), timeout=120)
        check(dialog is not None, f"no message box; the program shows {len(picture_windows(program))} picture windows")
        check(hog.poll() is None, "the memory holder was killed")
        check_box_says(ctx, dialog, "Failed to create a DIB Handle")
        peak = peak_resident(program.pid)
        ctx.desk.activate(dialog)
        ctx.desk.keys("Return")
        check(wait_until(lambda: dialog not in program.windows()), "Enter did not answer the message box")
        main = main_window(ctx, program)
        check(wait_until(lambda: ctx.desk.window_title(main) == "Tessella", timeout=30),
              f"the open did not end after the box: the caption is {ctx.desk.window_title(main)!r}")
        opened = len(picture_windows(program))
        check(program.wait_painted(1 + opened, timeout=30) is not None, f"the windows did not settle: {program.titled()}")
        check(1 < opened < count, f"{opened} of {count} pictures have windows")
        check(all(title != "JPEG Error" for title in program.titled().values()), "a second message box came up")
        peak = max(peak, peak_resident(program.pid))
        check(peak < free_at_start, f"the program's peak resident memory {peak >> 20} MiB is more than the "
              f"{free_at_start >> 20} MiB that were free when it started")
        check(hog.poll() is None, "the memory holder was killed")
        print(f"     {opened} of {count} pictures opened; peak resident {peak >> 20} MiB of the "
              f"{free_at_start >> 20} MiB free at the start", flush=True)
        program.stop()
    finally:
        hog.kill()
        hog.wait()


# --- slideshow ------------------------------------------------------------------------------

def make_three(ctx, name):
    folder = os.path.join(ctx.pictures, name)
    paths = [fixtures.make_jpeg(os.path.join(folder, f"{letter}.jpg"), 240, 180, colours)
             for letter, colours in (("A", ("red", "white")), ("B", ("green", "white")), ("C", ("blue", "white")))]
    return folder, paths


def record_tops(ctx, program, seconds, enough=None):
    """(time since the start, top window) every 250 ms for that long, or until enough(samples)."""
    start = time.monotonic()
    samples = []
    while time.monotonic() - start < seconds:
        samples.append((time.monotonic() - start, top_window(ctx, program)))
        if enough and enough(samples):
            break
        time.sleep(0.25)
    return samples


def changes(samples):
    result = []
    for moment, window in samples:
        if not result or result[-1][1] != window:
            result.append((moment, window))
    return result


def check_slideshow(ctx, program, paths, interval):
    pictures = {title: window for window, title in picture_windows(program).items()}
    a, b, c = (pictures[p] for p in paths)
    main = main_window(ctx, program)
    names = {a: "A", b: "B", c: "C", main: "main"}
    ctx.desk.activate(main)
    before_run = time.monotonic()
    ctx.desk.keys("alt+a", "r")
    after_run = time.monotonic()
    samples = record_tops(ctx, program, 3.5 * interval, enough=lambda samples: len(changes(samples)) >= 4)
    seen = changes(samples)
    order = [names.get(w, hex(w or 0)) for _, w in seen]
    check(order[:4] == ["main", "B", "C", "A"], f"after Run the windows came to the top in the order {order}, "
                                                f"expected main, B, C, A (each {interval:g} s)")
    # Run was chosen between before_run and after_run; nothing comes up before one period.
    first = seen[1][0] + (after_run - before_run)
    check(first >= interval - 0.3, f"B came to the top {first:.2f} s after Run, before the first period")
    gaps = [later[0] - earlier[0] for earlier, later in zip(seen[1:4], seen[2:4])]
    check(all(gap >= 0.5 * interval for gap in gaps), f"windows changed faster than every {interval:g} s: {gaps}")

    # A character typed in the main window stops it. This follows right on a change, so that
    # the main window is still on top when the key arrives.
    ctx.desk.activate(main)
    ctx.desk.keys("x")
    check(top_window(ctx, program) == main, "a picture came up between bringing the main window forward "
                                            "and typing; the slideshow runs faster than the interval")
    # Quiet for longer than the slowest change seen while it ran: a slideshow slowed down by a
    # loaded machine does not pass for a stopped one.
    after = changes(record_tops(ctx, program, 2.5 * max([interval] + gaps)))
    check(len(after) == 1, "the slideshow went on after a character was typed in the main window: "
                           + ", ".join(f"{names.get(w, hex(w or 0))} at {t:.1f} s" for t, w in after))


@scenario("slideshow")
def slideshow(ctx):
    folder, paths = make_three(ctx, "three")
    program, _ = launch(ctx, ["--open", folder], 4)
    check_slideshow(ctx, program, paths, 2.0)
    program.stop()


# --- Minimize All, Close All, Exit ----------------------------------------------------------

@scenario("minimize-close-exit")
def minimize_close_exit(ctx):
    folder, paths = make_three(ctx, "close")
    program, found = launch(ctx, ["--open", folder], 4)
    main = main_window(ctx, program)
    pictures = list(picture_windows(program))

    menu(ctx, program, "alt+v", "m")
    check(wait_states(ctx, pictures, "Iconic"), "View > Minimize All: "
          + ", ".join(f"{found[w]} is {ctx.desk.window_state(w)}" for w in pictures))
    check(ctx.desk.window_state(main) == "Normal", "Minimize All minimised the main window")

    menu(ctx, program, "alt+v", "c")
    gone = wait_until(lambda: program.windows() == [main] and all(ctx.desk.window_state(w) is None for w in pictures))
    check(gone, f"View > Close All left {program.titled()}")
    rect = ctx.desk.client_rect(main)

    def no_frames(screen):
        # Below the menu and toolbar, an empty sheet has no frames.
        lower = screen.crop(rect[0], rect[1] + 90, rect[2], rect[3] - 90)
        black = b"\x00\x00\x00" in {lower.data[i:i + 3] for i in range(0, len(lower.data), 3)}
        return "the contact sheet still shows frames" if black else None
    look(ctx, [main], no_frames, "Close All")

    menu(ctx, program, "alt+f", "x")
    status = program.wait_exit(10)
    check(status == 0, f"File > Exit: the program {'is still running' if status is None else f'exited with {status}'}")
    check(ctx.desk.window_state(main) is None, "the main window is still there after Exit")

    # Exit with pictures open takes them all along.
    program, found = launch(ctx, ["--open", folder], 4)
    menu(ctx, program, "alt+f", "x")
    status = program.wait_exit(10)
    check(status == 0, f"File > Exit with pictures open: {'still running' if status is None else f'status {status}'}")
    left = [found[w] for w in found if ctx.desk.window_state(w) is not None]
    check(not left, f"windows left after Exit: {left}")


# --- the recent-file list -------------------------------------------------------------------

def read_profile(path):
    """The program's INI profile as {group: {key: value}}, group names decoded."""
    groups = {}
    current = None
    with open(path, encoding="utf-8") as profile:
        for line in profile:
            line = line.rstrip("\n")
            if line.startswith("[") and line.endswith("]"):
                current = groups.setdefault(urllib.parse.unquote(line[1:-1]), {})
            elif "=" in line and current is not None:
                key, value = line.split("=", 1)
                if len(value) >= 2 and value[0] == value[-1] == '"':
                    value = value[1:-1]
                current[key] = value
    return groups


@scenario("recent-files")
def recent_files(ctx):
    folder = os.path.join(ctx.pictures, "recent")
    paths = [fixtures.make_jpeg(os.path.join(folder, f"p{i}.jpg"), 100 + 10 * i, 80) for i in range(1, 6)]
    program, _ = launch(ctx, ["--open"] + paths, 6, name="recent")
    menu(ctx, program, "alt+f", "x")
    check(program.wait_exit(10) == 0, "File > Exit did not end the program")
    profile = os.path.join(ctx.config_home("recent"), "Local AppWizard-Generated Applications", "Tessella.conf")
    check(os.path.isfile(profile), f"no profile at {profile}")
    groups = read_profile(profile)
    recent = groups.get("Recent File List", {})
    expected = {f"File{i}": paths[5 - i] for i in range(1, 5)}
    check(recent == expected, f"Recent File List is {recent}, expected {expected}")
    check(set(groups) <= {"Recent File List", "Settings"}, f"the profile holds more than the framework's: {groups}")


def unescape_ini(text):
    """A value as Qt's INI format writes it, back to what was stored: quotes dropped, escapes
    (\\xHHHH among them) undone; a byte array ("@ByteArray(...)", each character a byte)
    comes back as bytes, text as its UTF-8 bytes."""
    if len(text) >= 2 and text[0] == text[-1] == '"':
        text = text[1:-1]
    simple = {"a": "\a", "b": "\b", "f": "\f", "n": "\n", "r": "\r", "t": "\t", "v": "\v", "0": "\0"}
    out = []
    i = 0
    while i < len(text):
        if text[i] != "\\" or i + 1 == len(text):
            out.append(text[i])
            i += 1
        elif text[i + 1] == "x":
            j = i + 2
            while j < len(text) and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(chr(int(text[i + 2:j], 16)))
            i = j
        else:
            out.append(simple.get(text[i + 1], text[i + 1]))
            i += 2
    value = "".join(out)
    if value.startswith("@ByteArray(") and value.endswith(")"):
        return value[len("@ByteArray("):-1].encode("latin-1")
    return value.encode("utf-8")


@scenario("recent-files-bytes")
def recent_files_bytes(ctx):
    """The recent-file list keeps a path that is not UTF-8 byte for byte, and holds a path
    given to --open relative to the folder the program started in as a whole path."""
    base = os.path.realpath(ctx.scratch("recent-bytes"))
    relative = os.path.join("sub", "given relative.jpg")
    fixtures.make_jpeg(os.path.join(base, relative), 120, 90)
    latin1 = os.path.join(os.fsencode(base), b"caf\xe9", b"\xe9t\xe9.jpg")  # Latin-1, not UTF-8
    os.makedirs(os.path.dirname(latin1))
    made = fixtures.make_jpeg(os.path.join(base, "latin1.jpg"), 130, 90)
    os.rename(made, latin1)
    name = "recent-bytes"
    program, _ = launch(ctx, ["--open", relative, latin1], 3, cwd=base, name=name)
    menu(ctx, program, "alt+f", "x")
    check(program.wait_exit(10) == 0, "File > Exit did not end the program")
    profile = os.path.join(ctx.config_home(name), "Local AppWizard-Generated Applications", "Tessella.conf")
    check(os.path.isfile(profile), f"no profile at {profile}")
    recent = {}
    group = None
    with open(profile, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = urllib.parse.unquote(line[1:-1])
            elif group == "Recent File List" and "=" in line:
                key, value = line.split("=", 1)
                recent[key.strip()] = unescape_ini(value.strip())
    expected = {"File1": latin1, "File2": os.fsencode(os.path.join(base, relative))}
    check(recent == expected, f"Recent File List is {recent}, expected {expected}")


# --- dialogs ------------------------------------------------------------------------------

OPEN_DIALOG = "File > Open"
OPTIONS_DIALOG = "Action > Options"


@scenario("open-dialog-selected")
def open_dialog_selected(ctx):
    folder = os.path.join(ctx.pictures, "dialog-one")
    fixtures.make_jpeg(os.path.join(folder, "a.jpg"), 180, 120, ("teal", "white"))
    path = fixtures.make_jpeg(os.path.join(folder, "b.jpg"), 333, 217, ("maroon", "khaki"), texture="plasma", seed=3)
    program, _ = launch(ctx, [], 1, cwd=folder)
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    check(ctx.desk.window_title(dialog) == "MINE", f"the Open dialog's caption is {ctx.desk.window_title(dialog)!r}")
    # Focus starts in the name box. Back-tab reaches "All files" (the last stop), which starts
    # ticked; untick it, then go to the file list and pick the second file.
    ctx.desk.keys("shift+Tab", "space", "Tab", "Tab", "Home", "Down")
    ctx.desk.keys("Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "the Open dialog did not close on Enter")
    found = program.wait_windows(2)
    check(found is not None, f"expected the main window and one picture, found {program.titled()}")
    pictures = picture_windows(program)
    check(list(pictures.values()) == [path], f"opened {sorted(pictures.values())}, expected only {path}")
    check_picture_window(ctx, next(iter(pictures)), path, ctx.scratch("dialog-one"))
    program.stop()


@scenario("open-dialog-all-files")
def open_dialog_all_files(ctx):
    folder, paths = make_sheet_folder(ctx, "dialog-all")
    program, _ = launch(ctx, [], 1, cwd=folder)
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    # "All files" starts ticked: pick the first file and open.
    ctx.desk.keys("Tab", "Home", "Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "the Open dialog did not close on Enter")
    check(program.wait_windows(1 + len(paths)) is not None, f"expected every picture, found {program.titled()}")
    check_folder_opened(ctx, program, folder, paths)
    program.stop()


@scenario("open-dialog-folder-double-click")
def open_dialog_folder_double_click(ctx):
    """A double-click on the partly shown last row of the Open dialog's folder list opens that
    folder, although its first click scrolls the list by a row."""
    base = os.path.join(ctx.pictures, "folders")
    subfolders = [f"d{i:02d}" for i in range(14)]
    for sub in subfolders:
        fixtures.make_jpeg(os.path.join(base, sub, f"p{sub}.jpg"), 64, 48)
    program, _ = launch(ctx, [], 1, cwd=base)
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    # Template 101 is 264 x 227 units; the folder list lies at 110, 32, 92 x 68. It shows the
    # parent, then the folder shown (selected), then its subfolders. Its frame and rows are
    # measured on screen: down a column through the list, the frame is where the dialog's
    # face ends and starts again, and the selected row is the band of the highlight colour.
    x, y, w, h = ctx.desk.client_rect(dialog)
    column = x + round(120 * w / 264)
    left, right = x + round(110 * w / 264), x + round(202 * w / 264)
    found = {}

    def measure(screen):
        start = y + round(24 * h / 227)
        face = screen.pixel(column, start)
        outer_top = next((yy for yy in range(start, y + h) if screen.pixel(column, yy) != face), None)
        if outer_top is None:
            return "no folder list below its label"
        outer_bottom = next((yy for yy in range(outer_top, y + h) if screen.pixel(column, yy) == face), y + h) - 1
        inner_top, inner_bottom = outer_top + 1, outer_bottom - 1  # a 1-pixel border
        # The highlight is the commonest bluish colour in the list (the icons have shades).
        bluish = collections.Counter(screen.pixel(xx, yy) for xx in range(left, right)
                                     for yy in range(inner_top, inner_bottom + 1)
                                     if screen.pixel(xx, yy)[2] - screen.pixel(xx, yy)[0] > 100)
        if not bluish:
            return "no selected row found in the folder list"
        highlight = bluish.most_common(1)[0][0]
        band = [yy for yy in range(inner_top, inner_bottom + 1)
                if sum(1 for xx in range(left, right) if screen.pixel(xx, yy) == highlight) >= 12]
        if not band:
            return "no selected row found in the folder list"
        found.update(inner_top=inner_top, inner_bottom=inner_bottom, band=band)
        return None
    look(ctx, [dialog], measure, "the Open dialog")
    inner_top, inner_bottom, band = found["inner_top"], found["inner_bottom"], found["band"]
    row_height = band[-1] + 1 - band[0]
    check(band[0] - inner_top == row_height,
          f"the folder list's rows are not as expected: selected band {band[0]}..{band[-1]}, list from {inner_top}")
    rows, part = divmod(inner_bottom + 1 - inner_top, row_height)
    check(part >= 4, f"the folder list shows {rows} whole rows and {part} pixels of the next; the scenario needs "
                     "a partly shown last row")
    check(rows - 2 < len(subfolders), f"the folder list shows {rows} rows: too few subfolders for the scenario")
    wanted = subfolders[rows - 2]
    ctx.desk.double_click(x + round(140 * w / 264), inner_top + rows * row_height + part // 2)
    # The folder list keeps the focus: back-tab to the file list, pick its one picture and open.
    ctx.desk.keys("shift+Tab", "Home", "Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "the Open dialog did not close on Enter")
    check(program.wait_windows(2) is not None, f"expected the main window and one picture, found {program.titled()}")
    opened = list(picture_windows(program).values())
    expected = os.path.join(base, wanted, f"p{wanted}.jpg")
    check(opened == [expected], f"the double-click opened {opened}, expected the folder {wanted} ({expected})")
    program.stop()


def preview_problem(screen, pane, path, picture, scratch):
    """What is wrong with the preview pane (x, y, w, h on screen, as the template puts it,
    give or take a pixel of rounding) showing the picture: drawn from the pane's top-left
    corner, as large as the pane allows with its proportions kept, pixel for pixel the
    picture scaled the way the program scales. The picture has no grey, the pane's
    background is grey: where the drawing ends shows."""
    px, py, pw, ph = pane
    margin = 4
    area = screen.crop(px - margin, py - margin, pw + 2 * margin, ph + 2 * margin)
    coloured = [(x, y) for y in range(area.height) for x in range(area.width)
                if max(area.pixel(x, y)) - min(area.pixel(x, y)) > 24]
    if not coloured:
        return "the preview pane shows no picture"
    left, top = min(x for x, _ in coloured), min(y for _, y in coloured)
    width, height = max(x for x, _ in coloured) + 1 - left, max(y for _, y in coloured) + 1 - top
    where = f"a {width}x{height} drawing at ({left - margin},{top - margin}) in the pane of about {pw}x{ph}"
    if abs(left - margin) > 2 or abs(top - margin) > 2:
        return f"{where}: not at the pane's top-left corner"
    if abs(width - pw) > 2 and abs(height - ph) > 2:
        return f"{where}: it fills neither the width nor the height of the pane"
    if abs(height - picture.height * width / picture.width) > 1 and abs(width - picture.width * height / picture.height) > 1:
        return f"{where}: not the shape of the {picture.width}x{picture.height} picture"
    expected = fixtures.decode_sampled(path, width, height)
    different = fixtures.differing_pixels(expected, area.crop(left, top, width, height), scratch)
    return f"{where}: {different} pixels differ from the picture scaled to that size" if different else None


@scenario("open-dialog-preview")
def open_dialog_preview(ctx):
    """The Open dialog shows the file chosen in its list: the picture in the preview pane and
    "name, N bytes" beside it, as the user sees them."""
    folder = os.path.join(ctx.pictures, "preview")
    fixtures.make_colourful(os.path.join(folder, "a.jpg"), 150, 300)
    path = fixtures.make_colourful(os.path.join(folder, "b.jpg"), 420, 150)
    program, _ = launch(ctx, [], 1, cwd=folder)
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    # Focus starts in the name box; the file list is next. The second file is the one.
    ctx.desk.keys("Tab", "Home", "Down")
    # Template 101 is 264 x 227 units: the preview pane at 112, 144, 131 x 70, the file
    # information at 16, 150, 84 x 38.
    x0, y0 = dialog_point(ctx, dialog, (112, 144), (264, 227))
    x1, y1 = dialog_point(ctx, dialog, (243, 214), (264, 227))
    info_x, info_y = dialog_point(ctx, dialog, (16, 150), (264, 227))
    info_w, info_h = (v - o for v, o in zip(dialog_point(ctx, dialog, (100, 188), (264, 227)), (info_x, info_y)))
    picture = fixtures.decode(path)
    size = os.path.getsize(path)
    line = f"b.jpg, {size} bytes"
    scratch = ctx.scratch("preview")

    def shown(screen):
        problem = preview_problem(screen, (x0, y0, x1 - x0, y1 - y0), path, picture, scratch)
        if problem:
            return problem
        region = (info_x - 4, info_y - 4, info_w + 8, info_h + 8)
        score, where = find_words(screen, line, region, ctx.font_file)
        if score > WORD_MATCH:
            return f"the file information does not read {line!r}: {where}"
        # Another size must read worse: the digits are told apart, not only the line's shape.
        other = f"b.jpg, {size + 1 if size % 10 != 9 else size - 1} bytes"
        other_score, other_where = find_words(screen, other, region, ctx.font_file)
        if other_score <= score:
            return f"the file information reads {other!r} as well as {line!r}: {other_where}"
        return None
    look(ctx, [dialog], shown, "the Open dialog's preview")
    ctx.desk.keys("Escape")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "Escape did not close the Open dialog")
    program.stop()


def open_whole_folder(ctx, program, count):
    """File > Open on the first file of the current folder with "All files" ticked (as it
    starts): every picture of the folder opens."""
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    ctx.desk.keys("Tab", "Home", "Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "the Open dialog did not close")
    check(program.wait_windows(1 + count, timeout=20) is not None,
          f"expected {count} picture window(s), found {program.titled()}")


def choose_max_screen(ctx, program):
    dialog = open_dialog(ctx, program, ("alt+a", "p"), OPTIONS_DIALOG)
    check(ctx.desk.window_title(dialog) == "Properties", f"the Options dialog is {ctx.desk.window_title(dialog)!r}")
    # "Max Screen" has neither a tab stop nor a mnemonic: click it (template 131 is 192 x 126
    # units; the button is at 126, 43, 52 x 10).
    ctx.desk.click(*dialog_point(ctx, dialog, (132, 48), (192, 126)))
    ctx.desk.keys("Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "OK did not close the Options dialog")


# --- pictures fitted to the desktop ---------------------------------------------------------

# A full-HD screen with a panel along its top: the work area, where windows belong, is
# smaller than the screen and does not start at its corner.
PANEL_DESKTOP = (1920, 1080, 32)
LARGE_PHOTOS = [("landscape.jpg", (4000, 3000)), ("portrait.jpg", (3000, 4000))]
FIT_SLACK = 3  # px a fitted side may miss the work area by: truncation when scaling
# How far "centred" may be off: a pixel of rounding either way. Down, also the difference
# between the frame's top (caption) and bottom: centring the frame or the client area are both
# centred to a user.
CENTRE_SLACK = 2


def placement_problems(ctx, window, size, mode, rounding=0):
    """What is wrong with where the window of a photo that is fitted to the work area lies and
    its shape: its frame within the work area, touching it on two opposite sides (the photo as
    large as it goes),
    the client area of the photo's shape; centred ("Original Size") or at the work area's
    top-left corner ("Max Screen")."""
    area = ctx.desk.work_area()
    frame = ctx.desk.frame_rect(window)
    client = ctx.desk.client_rect(window)
    if not (area and frame and client):
        return [f"no work area ({area}) or no window ({frame})"]
    ax, ay, aw, ah = area
    fx, fy, fw, fh = frame
    cx, cy, cw, ch = client
    gaps = (fx - ax, ax + aw - fx - fw, fy - ay, ay + ah - fy - fh)  # left, right, top, bottom
    problems = []
    # rounding: the pixel a window manager's size step may add at a fractional ratio.
    if min(gaps) < -rounding:
        problems.append(f"its frame {fw}x{fh} at ({fx},{fy}) leaves the work area {aw}x{ah} at ({ax},{ay})")
    w, h = size
    if ch <= 0 or abs(cw / ch - w / h) > 0.01 * w / h:
        problems.append(f"its client area {cw}x{ch} does not have the photo's shape {w}x{h}")
    if abs(fw - aw) > FIT_SLACK and abs(fh - ah) > FIT_SLACK:
        problems.append(f"its frame {fw}x{fh} fills neither the width nor the height of the work area {aw}x{ah}")
    if mode == "Max Screen" and (abs(gaps[0]) > FIT_SLACK or abs(gaps[2]) > FIT_SLACK):
        problems.append(f"its frame is at ({fx},{fy}), not at the work area's top-left ({ax},{ay})")
    caption, bottom_border = cy - fy, fy + fh - cy - ch
    if mode == "Original Size" and (abs(gaps[0] - gaps[1]) > CENTRE_SLACK
                                    or abs(gaps[2] - gaps[3]) > abs(caption - bottom_border) + CENTRE_SLACK):
        problems.append(f"its frame {fw}x{fh} at ({fx},{fy}) is not centred in the work area {aw}x{ah} at "
                        f"({ax},{ay}): left, right, top, bottom gaps {gaps}")
    return problems


def drawn_within(expected_at, screen, rect, rounding, scratch):
    """How many pixels of the client area rect differ from the picture expected_at(w, h) drawn
    at w x h from its top-left corner, with the window's white background in the rest. Where a
    ratio cannot make the window's size exactly, the program's picture may be up to `rounding`
    pixels narrower or lower than the window: the best of those sizes counts."""
    x, y, w, h = rect
    shown = screen.crop(x, y, w, h)
    best = None
    for dw in range(rounding + 1):
        for dh in range(rounding + 1):
            if dw >= w or dh >= h:
                continue
            picture = expected_at(w - dw, h - dh)
            white = bytes([255, 255, 255])
            rows = [picture.data[3 * row * picture.width:3 * (row + 1) * picture.width] + white * dw for row in range(picture.height)]
            rows += [white * w] * dh
            different = fixtures.differing_pixels(Image(w, h, b"".join(rows)), shown, scratch)
            best = different if best is None else min(best, different)
            if best == 0:
                return 0
    return best


def content_problems(ctx, window, path, scratch, rounding=0):
    """Whether the client area shows the whole photo, shrunk or enlarged to its size, pixel
    for pixel as djpeg's decoding scaled by the program's rule (the source pixel nearest each
    one's centre): a source rectangle off by a pixel, a mirror, or the photo drawn unscaled
    in a window of the right size all differ. Of a window that lies partly outside the work
    area (off the screen, under the panel), the part inside is compared."""
    x, y, w, h = ctx.desk.client_rect(window)
    ax, ay, aw, ah = ctx.desk.work_area()
    left, top = max(x, ax), max(y, ay)
    right, bottom = min(x + w, ax + aw), min(y + h, ay + ah)
    if right <= left or bottom <= top:
        return [f"its client area {w}x{h} at ({x},{y}) is outside the work area"]
    ctx.desk.activate(window)
    visible = (left, top, right - left, bottom - top)
    expected = fixtures.decode_sampled(path, w, h).crop(left - x, top - y, right - left, bottom - top)

    def examine(screen):
        if rounding and visible == (x, y, w, h):
            different = drawn_within(lambda dw, dh: fixtures.decode_sampled(path, dw, dh), screen, visible, rounding,
                                     scratch)
        else:
            different = fixtures.differing_pixels(expected, screen.crop(*visible), scratch)
        if different:
            return (f"{different} of the {expected.width}x{expected.height} pixels of its client area {w}x{h} at "
                    f"({x},{y}) inside the work area differ from the photo scaled to that size")
        return None
    _, problem = ctx.desk.watch([window], examine)
    return [problem] if problem else []


def fitted_problems(ctx, program, photos, mode, scratch, rounding=0):
    """What is wrong with each picture window of the program, which shows one of photos
    ({path: size}) fitted to the work area in that mode (rounding: content_problems')."""
    problems = []
    for window, path in picture_windows(program).items():
        size = photos[path]
        # The window takes its place and size as it paints: wait for it to get there.
        wait_until(lambda: not placement_problems(ctx, window, size, mode, rounding), timeout=5)
        found = placement_problems(ctx, window, size, mode, rounding) + content_problems(ctx, window, path, scratch,
                                                                                         rounding)
        problems += [f"{mode}, {os.path.basename(path)} ({size[0]}x{size[1]}): {p}" for p in found]
    return problems


@scenario("options-max-screen")
def options_max_screen(ctx):
    # Smaller than the screen: enlarged until the width, or the height, fills the work area.
    problems = []
    for w, h in ((320, 200), (200, 400)):
        folder = os.path.join(ctx.pictures, f"max-{w}x{h}")
        photos = {fixtures.make_photo(os.path.join(folder, f"{w}x{h}.jpg"), w, h, block=20): (w, h)}
        program, _ = launch(ctx, [], 1, cwd=folder)
        choose_max_screen(ctx, program)
        open_whole_folder(ctx, program, 1)
        problems += fitted_problems(ctx, program, photos, "Max Screen", ctx.scratch(f"max-{w}x{h}"))
        program.stop()
    check(not problems, "\n     ".join(problems))


@scenario("large-photos", desktop=PANEL_DESKTOP)
def large_photos(ctx):
    folder = os.path.join(ctx.pictures, "large")
    photos = {fixtures.make_photo(os.path.join(folder, name), *size): size for name, size in LARGE_PHOTOS}
    problems = []
    for mode in ("Original Size", "Max Screen"):
        program, _ = launch(ctx, [], 1, cwd=folder)
        if mode == "Max Screen":
            choose_max_screen(ctx, program)
        open_whole_folder(ctx, program, len(photos))
        problems += fitted_problems(ctx, program, photos, mode, ctx.scratch("large"))
        program.stop()
    check(not problems, "\n     ".join(problems))


@scenario("slideshow-one-second")
def slideshow_one_second(ctx):
    folder, paths = make_three(ctx, "three-fast")
    program, _ = launch(ctx, ["--open", folder], 4)
    dialog = open_dialog(ctx, program, ("alt+a", "p"), OPTIONS_DIALOG)
    # Focus starts on OK; the trackbar is the fourth stop. Home takes it to 1 second.
    ctx.desk.keys("Tab", "Tab", "Tab", "Home", "Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "OK did not close the Options dialog")
    check_slideshow(ctx, program, paths, 1.0)
    program.stop()


@scenario("about")
def about(ctx):
    program, _ = launch(ctx, [], 1)
    dialog = open_dialog(ctx, program, ("alt+h", "a"), "Help > About")
    check(ctx.desk.window_title(dialog) == "About Tessella", f"the About box is {ctx.desk.window_title(dialog)!r}")
    ctx.desk.activate(dialog)
    ctx.desk.keys("Return")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "Enter did not close the About box")
    check(len(program.windows()) == 1, f"windows after the About box: {program.titled()}")
    program.stop()


# --- a screen reader ------------------------------------------------------------------------

# The dialogs as a screen reader lists them: each control's role and name, in the template's
# order (None: any name, the folder shown). No control is a nameless "filler".
OPEN_DIALOG_CONTROLS = [
    ("label", "File Name:"), ("text", "File Name:"), ("list", "File Name:"),
    ("label", "Directories:"), ("label", None), ("list", "Directories:"),
    ("label", "List Files of Type:"), ("combo box", "List Files of Type:"),
    ("label", "Drives:"), ("combo box", "Drives:"),
    ("push button", "Open"), ("push button", "Cancel"), ("push button", "Help"), ("check box", "Read Only"),
    ("panel", "File Information"), ("label", ""), ("push button", "Preview"), ("check box", "All files"),
]
OPEN_CANCEL = 11
OPTIONS_CONTROLS = [
    ("push button", "OK"), ("push button", "Cancel"), ("label", "seconds"), ("text", "seconds"),
    ("slider", "seconds"), ("panel", "Time Interval"), ("panel", "File Selection"),
    ("radio button", "All in directory"), ("radio button", "Only Selected"), ("panel", "View Mode"),
    ("radio button", "Original Size"), ("radio button", "Max Screen"),
]
OPTIONS_OK, OPTIONS_BOX, OPTIONS_SLIDER = 0, 3, 4


def nodes(tree, path=()):
    """(path, node) of the tree and everything below it."""
    yield list(path), tree
    for index, child in enumerate(tree["children"]):
        yield from nodes(child, path + (index,))


def controls_problem(tree, expected):
    found = [(child["role"], child["name"]) for child in tree["children"]]
    wrong = len(found) != len(expected) or any(
        role != found_role or (name is not None and name != found_name)
        for (role, name), (found_role, found_name) in zip(expected, found))
    if wrong:
        return f"controls {found}, expected {expected}"
    fillers = [node["name"] for _, node in nodes(tree) if node["role"] == "filler"]
    return f"nameless fillers left: {fillers}" if fillers else None


def heard_check(found, what):
    event, heard = found
    check(event is not None, f"the screen reader did not hear {what}; it heard lately {heard}")


@scenario("screen-reader")
def screen_reader(ctx):
    """A screen reader's user, through the desktop's accessibility bus (AT-SPI): the picture
    windows and the contact sheet's cells by name, a cell's press raising its picture, the Open
    and Options dialogs control by control, Cancel and OK pressed and the interval set through
    the bus, and the focus, the selection and the value heard as they change."""
    python = reader_python()
    check(python is not None, "no Python with pyatspi (python3-pyatspi) to read the accessibility bus")
    folder = os.path.join(ctx.pictures, "reader")
    first = fixtures.make_jpeg(os.path.join(folder, "first.jpg"), 160, 120)
    second = fixtures.make_jpeg(os.path.join(folder, "second.jpg"), 90, 60)
    bus = SessionBus(ctx.desk.env, os.path.join(ctx.work, "session-bus.log"), ctx.preexec).start()
    reader = None
    try:
        bus_env = {"DBUS_SESSION_BUS_ADDRESS": bus.address}
        reader = ScreenReader(python, dict(ctx.desk.env, **bus_env), "tessella",
                              os.path.join(ctx.work, "reader.log"), ctx.preexec)
        program, _ = launch(ctx, ["--open", first, second], 3, cwd=folder,
                            extra_env=dict(bus_env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))

        for path, size in ((first, "160 by 120 pixels"), (second, "90 by 60 pixels")):
            window = reader.tree(path)
            check((window["role"], window["description"]) == ("image", size),
                  f"the picture window of {path} reads as {window['role']!r}, {window['description']!r}")
        frame = reader.tree("Tessella")
        sheet = next(((path, node) for path, node in nodes(frame) if node["role"] == "list"), None)
        check(sheet is not None, "no contact sheet (a list) in the main window")
        cells = [cell["name"] for cell in sheet[1]["children"]]
        check(cells == [first, second], f"the contact sheet's cells are {cells}")
        # A cell's press does what a double-click does: its picture comes to the top.
        windows = {title: window for window, title in picture_windows(program).items()}
        reader.do("Tessella", sheet[0] + [0], "Press")
        check(wait_until(lambda: top_window(ctx, program) == windows[first], timeout=5),
              "pressing the first cell did not bring its picture to the top")

        dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
        heard_check(reader.wait_event("window:activate", role="dialog", name="MINE"), "the Open dialog appearing")
        heard_check(reader.wait_event("object:state-changed:focused", role="text", name="File Name:"),
                    "the focus in the Open dialog's name box")
        ctx.desk.keys("x")
        heard_check(reader.wait_event("object:text-changed:insert", role="text", name="File Name:"),
                    "typing in the name box")
        problem = controls_problem(reader.tree("MINE"), OPEN_DIALOG_CONTROLS)
        check(not problem, f"the Open dialog: {problem}")
        # The keys alone choose a file, and the reader hears the choice.
        ctx.desk.keys("Tab", "Home")
        heard_check(reader.wait_event("object:state-changed:selected", role="list item", name="first.jpg"),
                    "first.jpg chosen in the file list")
        reader.do("MINE", [OPEN_CANCEL], "Press")
        check(wait_until(lambda: dialog not in program.windows(), timeout=5),
              "Cancel pressed through the bus did not close the Open dialog")

        dialog = open_dialog(ctx, program, ("alt+a", "p"), OPTIONS_DIALOG)
        problem = controls_problem(reader.tree("Properties"), OPTIONS_CONTROLS)
        check(not problem, f"the Options dialog: {problem}")
        reader.set_value("Properties", [OPTIONS_SLIDER], 7)
        heard_check(reader.wait_event("object:property-change:accessible-value", role="slider"), "the slider's new value")

        def box():
            return reader.ask(op="tree", window="Properties", path=[OPTIONS_BOX])["tree"].get("text")
        check(wait_until(lambda: box() == "7", timeout=5), f"the box shows {box()!r} for the slider set to 7")
        reader.do("Properties", [OPTIONS_OK], "Press")
        check(wait_until(lambda: dialog not in program.windows(), timeout=5),
              "OK pressed through the bus did not close the Options dialog")
        # OK handed the interval to the frame: the next opening shows it.
        dialog = open_dialog(ctx, program, ("alt+a", "p"), OPTIONS_DIALOG)
        value = reader.ask(op="tree", window="Properties", path=[OPTIONS_SLIDER])["tree"].get("value")
        check(value == 7, f"the Options dialog opened again shows the interval {value}, not 7")
        ctx.desk.keys("Escape")
        check(wait_until(lambda: dialog not in program.windows(), timeout=5), "Escape did not close the Options dialog")
        program.stop()
    finally:
        if reader is not None:
            reader.stop()
        bus.stop()



# --- dense screens --------------------------------------------------------------------------

# The densities people run, as Qt programs meet them: KDE's scale factor, a fractional one,
# and the X resource GNOME and KDE set for X11 programs at 200 %. (label, environment, Xft.dpi
# or None, Qt's device pixel ratio). The screen is a full-HD one of its own, so that the X
# resource stays there.
DENSITIES = [
    ("QT_SCALE_FACTOR=2", {"QT_SCALE_FACTOR": "2"}, None, 2),
    ("QT_SCALE_FACTOR=1.5", {"QT_SCALE_FACTOR": "1.5"}, None, 1.5),
    ("Xft.dpi 192", {}, 192, 2),
]
DENSITY_DESKTOP = (1920, 1080, 0)
DENSITY_PICTURES = [("a-photo.jpg", (4000, 3000)), ("b-picture.jpg", (600, 400))]
# Qt sizes windows in logical pixels and has the window manager size them in steps of 2 device
# pixels at 1.5x and 2x: a window comes out up to a pixel larger than the program's picture, the
# extra pixel the window's background, and a window that fills the work area may then reach a
# pixel beyond it.
RATIO_ROUNDING = 1


def enlarged(image, factor):
    """The image with each pixel a factor x factor square, as the toolbar enlarges its art."""
    rows = []
    for y in range(image.height):
        row = image.data[3 * y * image.width:3 * (y + 1) * image.width]
        wide = b"".join(row[i:i + 3] * factor for i in range(0, len(row), 3))
        rows.extend([wide] * factor)
    return Image(image.width * factor, image.height * factor, b"".join(rows))


def dense_toolbar_problem(ctx, screen, rect, factor):
    """Each toolbar button once, in order, drawn at the whole factor: the text is not alone in
    growing."""
    x, y, w, _ = rect
    places = []
    for index, name in enumerate(TOOLBAR_BUTTONS):
        art = enlarged(ctx.toolbar_art.crop(16 * index, 0, 16, 15), factor)
        found = find_bitmap(screen, art, (x, y, min(w, 1000), 90 * factor), transparent=BUTTON_FACE)
        if len(found) != 1:
            return f"the {name} button is not shown once at {factor}x ({len(found)} places)"
        places.append(found[0])
    if places != sorted(places):
        return f"the toolbar buttons are not in their order: {places}"
    return None


class XResources:
    """Xft.dpi set on the desktop for what starts meanwhile, as a desktop session sets it."""

    def __init__(self, ctx, dpi):
        self.ctx, self.dpi = ctx, dpi

    def __enter__(self):
        if self.dpi:
            path = os.path.join(self.ctx.scratch("density"), "resources")
            with open(path, "w") as resources:
                resources.write(f"Xft.dpi: {self.dpi}\n")
            self.ctx.desk.run("xrdb", "-merge", path)
        return self

    def __exit__(self, *exc):
        if self.dpi:
            self.ctx.desk.run("xrdb", "-remove", check=False)


def dense_original_size(ctx, folder, photos, env, ratio, scratch):
    """Opened in "Original Size": the photo fitted to the work area and the picture at its own
    size, both pixel for pixel at the screen's real pixels; the contact sheet's frames where the
    layout rules put them in real pixels, and its cells pixel for pixel; the toolbar grown with
    the text."""
    problems = []
    program, _ = launch(ctx, ["--open", folder], 1 + len(photos), extra_env=env)
    by_path = {path: window for window, path in picture_windows(program).items()}
    photo, picture = sorted(photos)
    window = by_path[picture]
    rect = ctx.desk.client_rect(window)
    if rect[2:] != photos[picture]:
        problems.append(f"the {photos[picture]} picture's client area is {rect[2]}x{rect[3]} screen pixels")
    else:
        ctx.desk.activate(window)
        expected = fixtures.decode(picture)

        def exact(screen):
            different = fixtures.differing_pixels(expected, screen.crop(*rect), scratch)
            return f"{different} pixels differ from djpeg's" if different else None
        _, problem = ctx.desk.watch([window], exact)
        if problem:
            problems.append(f"the picture at Original Size: {problem}")
    window = by_path[photo]
    wait_until(lambda: not placement_problems(ctx, window, photos[photo], "Original Size", RATIO_ROUNDING), timeout=5)
    problems += [f"the photo: {p}" for p in placement_problems(ctx, window, photos[photo], "Original Size",
                                                               RATIO_ROUNDING)
                 + content_problems(ctx, window, photo, scratch, RATIO_ROUNDING)]

    menu(ctx, program, "alt+v", "m")
    if not wait_states(ctx, list(by_path.values()), "Iconic"):
        problems.append("View > Minimize All left picture windows on screen")
    main = main_window(ctx, program)
    ctx.desk.activate(main)
    rect = ctx.desk.client_rect(main)
    sizes = [photos[p] for p in sorted(photos)]
    cells = {}

    def exact_cells(screen, origin, layout):
        """Each cell's picture pixel for pixel as djpeg's scaled by the program's rule to the
        size the layout gives it, in real pixels."""
        found = []
        for i, path in enumerate(sorted(photos)):
            left, top, right, bottom = layout.picture_rect(i)
            size = (right - left, bottom - top)
            if (path, size) not in cells:
                cells[(path, size)] = fixtures.decode_sampled(path, *size)
            shown = screen.crop(origin[0] + left, origin[1] + top, *size)
            different = fixtures.differing_pixels(cells[(path, size)], shown, scratch)
            if different:
                found.append(f"cell {i}: {different} of its {size[0]}x{size[1]} pixels differ")
        return found

    def sheet(screen):
        layout, origin, found = find_sheet(screen, rect, sizes)
        if layout is None:
            return "; ".join(found)
        found = exact_cells(screen, origin, layout)
        if not found and ratio == int(ratio):
            # At a fractional ratio Qt draws the artwork between whole pixels; at 2 it is exact.
            return dense_toolbar_problem(ctx, screen, rect, int(ratio))
        return "; ".join(found)
    _, problem = ctx.desk.watch([main], sheet)
    if problem:
        problems.append(f"the contact sheet: {problem}")
    program.stop()
    return problems


def dense_max_screen(ctx, folder, photos, env, scratch):
    """The Open dialog's preview of the picture in real pixels; then in "Max Screen" both
    pictures fill the work area, pixel for pixel as the program scales them."""
    problems = []
    program, _ = launch(ctx, [], 1, cwd=folder, extra_env=env)
    dialog = open_dialog(ctx, program, ("alt+f", "o"), OPEN_DIALOG)
    ctx.desk.keys("Tab", "Home", "Down")
    x0, y0 = dialog_point(ctx, dialog, (112, 144), (264, 227))
    x1, y1 = dialog_point(ctx, dialog, (243, 214), (264, 227))
    _, picture = sorted(photos)
    decoded = fixtures.decode(picture)
    _, problem = ctx.desk.watch([dialog], lambda screen: preview_problem(
        screen, (x0, y0, x1 - x0, y1 - y0), picture, decoded, scratch))
    if problem:
        problems.append(f"the Open dialog's preview: {problem}")
    ctx.desk.keys("Escape")
    check(wait_until(lambda: dialog not in program.windows(), timeout=5), "Escape did not close the Open dialog")
    choose_max_screen(ctx, program)
    open_whole_folder(ctx, program, len(photos))
    problems += fitted_problems(ctx, program, photos, "Max Screen", scratch, RATIO_ROUNDING)
    program.stop()
    return problems


@scenario("density", desktop=DENSITY_DESKTOP)
def density(ctx):
    """At 2x, 1.5x and Xft.dpi 192 the program draws in the screen's real pixels: what users
    see is djpeg's pixels scaled by the program's rule at the real size, never a picture
    drawn small and enlarged."""
    folder = os.path.join(ctx.pictures, "density")
    photos = {fixtures.make_photo(os.path.join(folder, name), *size): size for name, size in DENSITY_PICTURES}
    problems = []
    for label, env, dpi, ratio in DENSITIES:
        scratch = ctx.scratch("density")
        with XResources(ctx, dpi):
            try:
                found = dense_original_size(ctx, folder, photos, env, ratio, scratch)
                found += dense_max_screen(ctx, folder, photos, env, scratch)
            except Failure as failure:
                found = [str(failure)]
                ctx.stop_programs()
        problems += [f"{label}: {p}" for p in found]
    check(not problems, "\n     ".join(problems))
