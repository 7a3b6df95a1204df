"""A private X desktop for the end-to-end suite: Xvfb with a window manager (openbox or
metacity), or the X server of a Wayland compositor, as GNOME (mutter) and KDE (KWin) run X
programs, through XWayland; optionally a panel that takes part of the screen, and the few X
tools a tester uses to drive programs and look at them (xdotool, xprop, xwininfo, import)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import xlib
from pixels import Image

# Every wait has a bound: a hung program fails its scenario instead of the whole run.
DEFAULT_TIMEOUT = 10.0
# What the screen should show is awaited longer: under a sanitizer, on a loaded machine, a
# paint can take seconds. A passing check does not wait for it.
LOOK_TIMEOUT = 20.0
# The window property in which the program counts the paints that reached the X server.
PAINT_COUNT = "_TESSELLA_PAINTS"


class DesktopError(Exception):
    pass


def _group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def wait_until(predicate, timeout=DEFAULT_TIMEOUT, interval=0.1):
    """Polls predicate until it returns something true; returns that, or None at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


# Each window manager as the suite starts it on Xvfb: with no configuration of the user's and
# no session manager.
WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "metacity": ["metacity", "--sm-disable"],
}


def _mutter(width, height, workdir, reporter):
    return ["mutter", "--headless", "--wayland", "--virtual-monitor", f"{width}x{height}", "--"] + reporter


def _kwin(width, height, workdir, reporter):
    # The packaged binary carries a file capability, which a process that may gain no new
    # privileges (a container, a CI runner) is refused to execute: a copy has none.
    plain = os.path.join(workdir, "kwin_wayland")
    if not os.path.exists(plain):
        shutil.copy(shutil.which("kwin_wayland"), plain)
    return [plain, "--virtual", "--xwayland", "--width", str(width), "--height", str(height),
            "--socket", "tessella-kwin", "--no-lockscreen", "--no-global-shortcuts", " ".join(reporter)]


# Wayland compositors that run X programs through an XWayland of their own, each given the
# command (whose words hold no spaces) that reports the X server's address, to start once
# that server is up. Each runs
# headless, under a session bus of its own, as a desktop session runs it.
COMPOSITORS = {
    "mutter": ("mutter", _mutter),
    "kwin": ("kwin_wayland", _kwin),
}
DESKTOPS = sorted(WINDOW_MANAGERS) + sorted(COMPOSITORS)


def desktop_program(wm):
    """The program a desktop of that kind needs on the PATH."""
    return COMPOSITORS[wm][0] if wm in COMPOSITORS else wm


# Started by the compositor with its X server's address in the environment: writes it to the
# file its first argument names and stays as long as that X server does (mutter ends when its
# first client does; KWin puts it in a session of its own, which must not outlive the server).
REPORTER = ('#!/bin/sh\nprintf "DISPLAY=%s\\nXAUTHORITY=%s\\n" "$DISPLAY" "${XAUTHORITY:-}" > "$1.part" && '
            'mv "$1.part" "$1" && exec xprop -root -spy _TESSELLA_NEVER_SET > /dev/null\n')


class Desktop:
    def __init__(self, workdir, width=1280, height=1024, wm="openbox", panel=0):
        """panel: the height of a panel along the top of the screen, 0 for none."""
        self.workdir = workdir
        self.width = width
        self.height = height
        self.wm = wm
        self.panel = panel
        self.display = None
        self._xvfb = None
        self._wm = None
        self._panel = None
        self._watch = None
        self.env = None
        # Whether the X server has no root window to read: each top-level window is kept apart
        # for a Wayland compositor, which shows them.
        self.rootless = False

    # --- lifetime -------------------------------------------------------------------------

    def start(self, preexec=None):
        home = os.path.join(self.workdir, "home")
        os.makedirs(home, exist_ok=True)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_RUNTIME_DIR": tempfile.mkdtemp(prefix="runtime-", dir=self.workdir),
            "LANG": "C.UTF-8",
        }
        if self.wm in COMPOSITORS:
            self._start_compositor(preexec)
        else:
            self._start_xvfb(preexec)
        # A sanitizer build's options reach the programs started on this desktop, and so does
        # the choice to decode in the program's own process.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "TESSELLA_SANDBOX"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        # So does a session bus the caller runs under, as a desktop session has one; a
        # compositor brings its own.
        if self.wm not in COMPOSITORS and os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        if self.wm in WINDOW_MANAGERS:
            self._wm = subprocess.Popen(
                WINDOW_MANAGERS[self.wm], env=self.env, stdout=subprocess.DEVNULL,
                stderr=self._log(self.wm), start_new_session=True, preexec_fn=preexec)
        if not wait_until(self._wm_ready, timeout=30):
            raise DesktopError(f"{self.wm} did not take the screen (see {self.wm}.log)")
        if os.environ.get("TESSELLA_E2E_XWATCH"):
            # What the window manager and the programs do to the windows, for finding out.
            self._watch = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "xwatch.py"),
                 os.path.join(self.workdir, "xwatch.log")], env=self.env, start_new_session=True,
                preexec_fn=preexec)
        if self.panel:
            self._panel = subprocess.Popen(
                [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "panel.py"),
                 str(self.panel)], env=self.env, stdin=subprocess.PIPE, start_new_session=True,
                preexec_fn=preexec)
            want = (0, self.panel, self.width, self.height - self.panel)
            if not wait_until(lambda: self.work_area() == want, timeout=10):
                raise DesktopError(f"{self.wm} did not leave the panel its strip: the work area is "
                                   f"{self.work_area()}, expected {want}")

    def _log(self, name):
        return open(os.path.join(self.workdir, f"{name}.log"), "wb")

    def _start_xvfb(self, preexec):
        # -displayfd lets the server take the first free display number itself, so two runs
        # (or a developer's own Xvfb) never collide.
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=self._log("xvfb"), start_new_session=True,
            preexec_fn=preexec)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise DesktopError("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_compositor(self, preexec):
        # XWayland puts its socket in /tmp/.X11-unix, and refuses a folder that others could
        # take over or that it cannot write to.
        sockets = "/tmp/.X11-unix"
        os.makedirs(sockets, exist_ok=True)
        if os.stat(sockets).st_mode & 0o7777 != 0o1777:
            try:
                os.chmod(sockets, 0o1777)
            except OSError as error:
                raise DesktopError(f"{sockets} must have mode 1777 for XWayland: {error}") from error
        reporter = os.path.join(self.workdir, "report-display.sh")
        with open(reporter, "w", encoding="utf-8") as script:
            script.write(REPORTER)
        os.chmod(reporter, 0o755)
        address = os.path.join(self.workdir, "display.env")
        command = COMPOSITORS[self.wm][1](self.width, self.height, self.workdir, [reporter, address])
        # The compositor, its session bus, its XWayland and the reporter share one process
        # group, so that stop() ends them all.
        self._wm = subprocess.Popen(
            ["dbus-run-session", "--"] + command, env=self.env, stdout=subprocess.DEVNULL,
            stderr=self._log(self.wm), start_new_session=True, preexec_fn=preexec)
        if not wait_until(lambda: self._wm_running() and os.path.exists(address), timeout=30):
            raise DesktopError(f"{self.wm} did not start its X server (see {self.wm}.log)")
        with open(address, encoding="utf-8") as told:
            found = dict(line.rstrip("\n").split("=", 1) for line in told if "=" in line)
        if not found.get("DISPLAY"):
            raise DesktopError(f"{self.wm} gave its first client no DISPLAY")
        self.display = found["DISPLAY"]
        self.env["DISPLAY"] = self.display
        if found.get("XAUTHORITY"):
            self.env["XAUTHORITY"] = found["XAUTHORITY"]
        # The programs are X programs here, as the suite tests them: no WAYLAND_DISPLAY.
        self.rootless = True

    def _wm_running(self):
        if self._wm.poll() is not None:
            raise DesktopError(f"{self.wm} exited at start (see {self.wm}.log)")
        return True

    def _wm_ready(self):
        return self._wm_running() and "window id #" in self.xprop_root("_NET_SUPPORTING_WM_CHECK")

    def wm_exit_status(self):
        """None while the window manager runs, else how it ended (negative: the signal)."""
        return self._wm.poll() if self._wm else None

    def stop(self):
        for process in (self._watch, self._panel, self._wm, self._xvfb):
            if process is None or process.poll() is not None:
                continue
            # Each was started as the leader of its own group, which holds whatever it started;
            # a compositor may outlive the session bus that started it, so the whole group is
            # waited for.
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
            if not wait_until(lambda: not _group_alive(process.pid), timeout=5):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    # --- tools ----------------------------------------------------------------------------

    def run(self, *args, check=True, timeout=DEFAULT_TIMEOUT):
        result = subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout)
        if check and result.returncode != 0:
            raise DesktopError(f"{' '.join(args)} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def xprop_root(self, prop):
        return self.run("xprop", "-root", prop, check=False)

    def xprop(self, window, prop):
        return self.run("xprop", "-id", str(window), prop, check=False)

    def connection(self):
        """A connection of the suite's own to the X server, for reading many windows at once:
        a tool started for each is slow with a hundred windows on a loaded machine."""
        try:
            return xlib.Connection(self.env)
        except OSError as error:
            raise DesktopError(str(error)) from error

    def stacking(self, connection=None):
        """Managed windows from bottom to top."""
        if connection is None:
            with self.connection() as connection:
                return self.stacking(connection)
        return connection.cardinals(connection.root(), "_NET_CLIENT_LIST_STACKING") or []

    def active_window(self):
        with self.connection() as connection:
            found = connection.cardinals(connection.root(), "_NET_ACTIVE_WINDOW")
        return found[0] if found else None

    def window_pid(self, window, connection=None):
        if connection is None:
            with self.connection() as connection:
                return self.window_pid(window, connection)
        found = connection.cardinals(window, "_NET_WM_PID")
        return found[0] if found else None

    def window_title(self, window, connection=None):
        """The window's title, or None for a window that is gone."""
        if connection is None:
            with self.connection() as connection:
                return self.window_title(window, connection)
        return connection.text(window)

    def window_state(self, window):
        """'Normal', 'Iconic' or 'Withdrawn' from WM_STATE, or None for a window that is gone."""
        found = re.search(r"window state:\s*(\w+)", self.xprop(window, "WM_STATE"))
        return found.group(1) if found else None

    def client_rect(self, window):
        """(x, y, width, height) of the window's own area on the screen, without the frame that
        the window manager puts around it; None for a window that is gone."""
        text = self.run("xwininfo", "-id", str(window), check=False)
        fields = {}
        for key, name in (("Absolute upper-left X", "x"), ("Absolute upper-left Y", "y"),
                          ("Width", "w"), ("Height", "h")):
            found = re.search(re.escape(key) + r":\s*(-?\d+)", text)
            if not found:
                return None
            fields[name] = int(found.group(1))
        return fields["x"], fields["y"], fields["w"], fields["h"]

    def frame_extents(self, window):
        """(left, right, top, bottom) of the window manager's frame."""
        found = re.findall(r"\d+", self.xprop(window, "_NET_FRAME_EXTENTS").split("=")[-1])
        return tuple(int(v) for v in found[:4]) if len(found) >= 4 else (0, 0, 0, 0)

    def frame_rect(self, window):
        """(x, y, width, height) of the window with the window manager's frame around it;
        None for a window that is gone."""
        rect = self.client_rect(window)
        if rect is None:
            return None
        left, right, top, bottom = self.frame_extents(window)
        return rect[0] - left, rect[1] - top, rect[2] + left + right, rect[3] + top + bottom

    def work_area(self):
        """(x, y, width, height) of the desktop's work area: the screen less what panels keep.
        A window manager that does not say (KWin under Wayland) leaves the whole screen, as Qt
        reads it."""
        found = re.findall(r"\d+", self.xprop_root("_NET_WORKAREA").split("=")[-1])
        return tuple(int(v) for v in found[:4]) if len(found) >= 4 else (0, 0, self.width, self.height)

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window), check=False)
        wait_until(lambda: self.active_window() == window, timeout=3)

    def keys(self, *keys, delay_ms=150):
        """Presses each key (or chord such as alt+v) in turn on the focused window."""
        self.run("xdotool", "key", "--clearmodifiers", "--delay", str(delay_ms), *keys)

    def point_at(self, x, y):
        # Not "mousemove --sync": it waits for a motion that never comes when the pointer is
        # already there.
        self.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.15)

    def double_click(self, x, y):
        self.point_at(x, y)
        self.run("xdotool", "click", "--repeat", "2", "--delay", "80", "1")

    def click(self, x, y):
        self.point_at(x, y)
        self.run("xdotool", "click", "1")

    def move_window(self, window, x, y):
        self.run("xdotool", "windowmove", "--sync", str(window), str(x), str(y), check=False)

    def screenshot(self):
        if self.rootless:
            with xlib.Connection(self.env) as connection:
                return Image(self.width, self.height, connection.compose(self.width, self.height))
        data = subprocess.run(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, timeout=30)
        if data.returncode != 0:
            raise DesktopError("import failed: " + data.stderr.decode(errors="replace"))
        return Image.from_ppm(data.stdout)

    def paint_count(self, window):
        """How many times the program has sent the window's pixels to the X server (painted
        or exposed); 0 before the first time, None for a window that is gone. The program
        sets it after the pixels, on the same connection (TESSELLA_PUBLISH_PAINTS)."""
        with self.connection() as connection:
            found = connection.cardinals(window, PAINT_COUNT)
        if found is None:
            return None
        return found[0] if found else 0

    def composited(self):
        """Whether a compositing manager draws the screen (metacity does, and a Wayland
        compositor always): it owns the selection _NET_WM_CM_S0, or the X server keeps every
        top-level window apart for it. Windows then show from copies it keeps, and the pixels
        a program sends reach the screen a moment later, when it draws them."""
        if self.rootless:
            return True
        try:
            with xlib.Connection(self.env) as connection:
                return connection.selection_owner("_NET_WM_CM_S0") != 0
        except OSError as error:
            raise DesktopError(str(error)) from error

    def watch(self, windows, examine, timeout=LOOK_TIMEOUT):
        """Looks at the screen until examine(screenshot) finds nothing wrong (returns None or
        ""): first at once, then again each time one of the windows has had a paint reach the
        X server, so what is seen is never a paint behind, and every half second besides, for
        a compositing manager that shows a paint a little after it reached the server.
        Returns (screenshot, None) or, at the deadline, (the last screenshot, what examine
        last found wrong)."""
        deadline = time.monotonic() + timeout
        seen = None
        looked = 0.0
        screen = problem = None
        while True:
            counts = [self.paint_count(w) for w in windows]
            if counts != seen or time.monotonic() - looked >= 0.5:
                seen = counts
                looked = time.monotonic()
                screen = self.screenshot()
                problem = examine(screen)
                if not problem:
                    return screen, None
            if time.monotonic() >= deadline:
                return screen, problem
            time.sleep(0.05)

    def painted_screenshot(self, windows, timeout=LOOK_TIMEOUT):
        """A screenshot once each of the windows has been painted at least once."""
        screen, problem = self.watch(windows, lambda _: None if all(self.paint_count(w) for w in windows)
                                     else "not painted yet", timeout=timeout)
        if problem:
            raise DesktopError(f"windows {[hex(w) for w in windows]} were not painted within {timeout:g} s")
        return screen


class Program:
    """One run of the program under test on the desktop."""

    def __init__(self, desktop, argv, cwd, config_home, log_path):
        self.desktop = desktop
        self.argv = argv
        self.cwd = cwd
        self.config_home = config_home
        self.log_path = log_path
        self.process = None
        self.stopped = False

    def start(self, extra_env=None, preexec=None):
        env = dict(self.desktop.env)
        env["XDG_CONFIG_HOME"] = self.config_home
        env["QT_QPA_PLATFORM"] = "xcb"
        env["TESSELLA_PUBLISH_PAINTS"] = "1"
        env.update(extra_env or {})
        os.makedirs(self.config_home, exist_ok=True)
        self.log = open(self.log_path, "ab")
        self.process = subprocess.Popen(self.argv, cwd=self.cwd, env=env, stdout=self.log, stderr=self.log,
                                        stdin=subprocess.DEVNULL, start_new_session=True,
                                        preexec_fn=preexec)
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def windows(self, connection=None):
        """The program's managed windows, bottom to top."""
        if connection is None:
            with self.desktop.connection() as connection:
                return self.windows(connection)
        return [w for w in self.desktop.stacking(connection) if self.desktop.window_pid(w, connection) == self.pid]

    def made_windows(self):
        """{window: title} of every top-level window the program has made, whether or not the
        window manager has mapped it yet: the root's children and those in its frames."""
        with self.desktop.connection() as connection:
            found = {}
            for top in connection.top_levels():
                for window in [top] + connection.children(top):
                    if self.desktop.window_pid(window, connection) == self.pid:
                        found[window] = self.desktop.window_title(window, connection)
            return found

    def titled(self):
        with self.desktop.connection() as connection:
            return {w: self.desktop.window_title(w, connection) for w in self.windows(connection)}

    def wait_windows(self, count, timeout=DEFAULT_TIMEOUT):
        """Waits until the program shows `count` windows; returns {window: title} or None."""
        def enough():
            if not self.running():
                return None
            found = self.titled()
            return found if len(found) == count else None
        return wait_until(enough, timeout=timeout, interval=0.2)

    def wait_painted(self, count, timeout=DEFAULT_TIMEOUT):
        """Waits until the program shows `count` windows, each painted at least once, and
        returns {window: title}, or None. An open paints each picture window before it makes
        the next, so `count` should be all the windows the action makes: a smaller count is
        met, if at all, only in passing."""
        def painted():
            found = self.wait_windows(count, timeout=0)
            return found if found and all(self.desktop.paint_count(w) for w in found) else None
        return wait_until(painted, timeout=timeout, interval=0.1)

    def main_window(self):
        """The main window: the one window of the program that is not titled with a path."""
        for window, title in self.titled().items():
            if title is not None and not title.startswith("/"):
                return window
        return None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def ended_by_itself(self):
        """How the program ended if it ended before the suite stopped it (negative: the
        signal), else None."""
        if self.process is None or self.stopped or self.process.poll() is None:
            return None
        return self.process.poll()

    def stop(self):
        if not self.running():
            return
        self.stopped = True
        os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
