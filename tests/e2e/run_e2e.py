#!/usr/bin/env python3
"""Tessella's end-to-end suite: installs the build into a scratch prefix, starts a private X
server (Xvfb) with a window manager (openbox, or metacity with --wm metacity), or a headless
Wayland compositor with its XWayland as GNOME and KDE run X programs (--wm mutter, --wm kwin),
and runs the installed program the way a user would, with the keyboard and the mouse (xdotool), checking
what shows on screen (window properties, screenshots). A scenario that needs a desktop of its
own (another screen size, a panel) gets a second X server. Everything it starts is stopped at
the end, also on failure.

    run_e2e.py --build-dir BUILD [--wm openbox|metacity|mutter|kwin] [--only NAME ...] [--skip NAME ...] [--list] [--keep]
    run_e2e.py --build-dir BUILD --screenshot docs/screenshot.png
    run_e2e.py --build-dir BUILD --installed ROOT/usr --only open-one-picture

--installed runs the program installed under that prefix (say, a package unpacked with
dpkg -x) instead of installing the build; the build still renders the toolbar's artwork.

Needs python3 (standard library only), cmake, Xvfb, the window manager (mutter, or
kwin_wayland, with Xwayland and dbus-run-session for the compositors), xdotool, xprop, xrdb,
xwininfo, ImageMagick, djpeg, cjpeg, desktop-file-validate, and for the screen reader's
scenario dbus-daemon, the accessibility bus (at-spi2-core) and pyatspi; scripts/packages.txt
lists their packages.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import scenarios  # noqa: E402
import screenshot  # noqa: E402
import xdesk  # noqa: E402
from pixels import Image  # noqa: E402

TOOLS = ["cmake", "Xvfb", "xdotool", "xprop", "xrdb", "xwininfo", "import", "convert", "compare", "djpeg", "cjpeg",
         "fc-match", "desktop-file-validate", "dbus-daemon"]


def die_with_parent():
    """Children get SIGTERM if this runner is killed (say, by CTest's timeout), so no X server
    or program outlives it."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class Context:
    def __init__(self, work, prefix, desk, toolbar_art, font_file):
        self.work = work
        self.prefix = prefix
        self.binary = os.path.join(prefix, "bin", "tessella")
        self.desk = desk
        self.toolbar_art = toolbar_art
        self.font_file = font_file
        self.pictures = os.path.join(work, "pictures")
        self.programs = []
        # What every process a scenario starts runs first, so that none outlives the runner.
        self.preexec = die_with_parent

    def config_home(self, name):
        return os.path.join(self.work, "config", name)

    def scratch(self, name):
        path = os.path.join(self.work, "scratch", name)
        os.makedirs(path, exist_ok=True)
        return path

    def program_env(self):
        env = dict(self.desk.env)
        env["QT_QPA_PLATFORM"] = "xcb"
        env["XDG_CONFIG_HOME"] = self.config_home("command-line")
        return env

    def launch(self, argv, cwd=None, name="tessella", extra_env=None):
        program = xdesk.Program(self.desk, argv, cwd or self.work, self.config_home(name),
                                os.path.join(self.work, f"{name}.log"))
        self.programs.append(program)
        return program.start(extra_env, preexec=self.preexec)

    def stop_programs(self):
        for program in self.programs:
            program.stop()
        self.programs.clear()


def install(build_dir, prefix):
    result = subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], capture_output=True)
    if result.returncode != 0:
        raise SystemExit("cmake --install failed:\n" + result.stdout.decode() + result.stderr.decode())


def toolbar_art(build_dir, work):
    """The toolbar's artwork as the program's own art tool renders it."""
    folder = os.path.join(work, "art")
    tool = os.path.join(build_dir, "render_art")
    result = subprocess.run([tool, folder], capture_output=True)
    if result.returncode != 0:
        raise SystemExit(f"{tool} failed: {result.stderr.decode()}")
    return Image.load(os.path.join(folder, "toolbar.png"))


def default_font():
    """The font file that Qt's default font ("Sans Serif") resolves to through fontconfig."""
    return subprocess.run(["fc-match", "-f", "%{file}", "Sans Serif"], capture_output=True, check=True).stdout.decode()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--wm", choices=xdesk.DESKTOPS, default="openbox",
                        help="the window manager of the desktops (default openbox)")
    parser.add_argument("--only", nargs="+", metavar="NAME", help="run only these scenarios")
    parser.add_argument("--skip", nargs="+", metavar="NAME", default=[], help="run all but these scenarios")
    parser.add_argument("--list", action="store_true", help="list the scenarios and exit")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--installed", metavar="PREFIX", help="test the program installed under PREFIX")
    parser.add_argument("--screenshot", metavar="PNG", help="make the README's screenshot instead of testing")
    args = parser.parse_args()

    names = [name for name, _ in scenarios.SCENARIOS]
    if args.list:
        print("\n".join(names))
        return 0
    unknown = (set(args.only or []) | set(args.skip)) - set(names)
    if unknown:
        parser.error(f"unknown scenarios {sorted(unknown)}; --list shows them")
    needed = TOOLS + [xdesk.desktop_program(args.wm)]
    if args.wm in xdesk.COMPOSITORS:
        needed += ["Xwayland", "dbus-run-session"]
    missing = [tool for tool in needed if not shutil.which(tool)]
    if missing:
        print(f"e2e: missing tools {missing} (./scripts/setup.sh installs them)", file=sys.stderr)
        return 1

    # CTest's timeout and Ctrl+C end the runner through the finally below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build_dir = os.path.abspath(args.build_dir)
    work = tempfile.mkdtemp(prefix="tessella-e2e-")
    prefix = os.path.abspath(args.installed) if args.installed else os.path.join(work, "prefix")
    desks = {}
    started = []
    failed = []

    def desktop(screen):
        """The running desktop of that size and panel, started at first need."""
        if screen not in desks:
            width, height, panel = screen
            started.append(screen)
            folder = work if len(started) == 1 else os.path.join(work, f"desktop-{len(started)}-{width}x{height}")
            os.makedirs(folder, exist_ok=True)
            desks[screen] = xdesk.Desktop(folder, width, height, wm=args.wm, panel=panel)
            desks[screen].start(preexec=die_with_parent)
        return desks[screen]

    try:
        if not args.installed:
            install(build_dir, prefix)
        desk = desktop(scenarios.DEFAULT_DESKTOP)
        ctx = Context(work, prefix, desk, toolbar_art(build_dir, work), default_font())
        print(f"e2e: X display {desk.display} ({args.wm}), installed to {prefix}", flush=True)
        if args.screenshot:
            screenshot.make(ctx, os.path.abspath(args.screenshot))
            print(f"e2e: wrote {args.screenshot}")
            return 0

        passed = []
        began_all = time.monotonic()
        for name, function in scenarios.SCENARIOS:
            if (args.only and name not in args.only) or name in args.skip:
                continue
            began = time.monotonic()
            try:
                ctx.desk = desktop(getattr(function, "desktop", scenarios.DEFAULT_DESKTOP))
                function(ctx)
                passed.append(name)
                print(f"PASS {name} ({time.monotonic() - began:.1f} s)", flush=True)
            except Exception as error:  # noqa: BLE001 - every kind of failure is reported the same way
                failed.append(name)
                shot = scenarios.failure_screenshot(ctx, name)
                detail = str(error) if isinstance(error, scenarios.Failure) else traceback.format_exc()
                # A program that went away by itself explains what no longer showed.
                for program in ctx.programs:
                    status = program.ended_by_itself()
                    if status is not None:
                        detail += f"\n     {os.path.basename(program.argv[0])} (log {program.log_path}) ended by itself, " \
                                  f"status {status}"
                print(f"FAIL {name}: {detail}" + (f"\n     screen: {shot}" if shot else ""), flush=True)
            finally:
                ctx.stop_programs()
            # A window manager that went away fails the scenario it went in, and a fresh desktop
            # takes its place, so that the scenarios after it are not failed by it too.
            status = ctx.desk.wm_exit_status()
            if status is not None:
                if name not in failed:
                    passed.remove(name)
                    failed.append(name)
                print(f"FAIL {name}: {args.wm} exited with status {status} (see {ctx.desk.workdir}/{args.wm}.log)",
                      flush=True)
                screen = next(key for key, value in desks.items() if value is ctx.desk)
                ctx.desk.stop()
                del desks[screen]
                ctx.desk = desktop(screen)
        print(f"e2e: {len(passed)} passed, {len(failed)} failed ({args.wm}, {time.monotonic() - began_all:.0f} s)")
        return 1 if failed else 0
    finally:
        for desk in desks.values():
            desk.stop()
        if failed or args.keep:
            print(f"e2e: scratch folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
