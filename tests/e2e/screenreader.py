"""A screen reader's view of the program for the end-to-end suite: a private D-Bus session bus,
on which the desktop's accessibility bus (AT-SPI: at-spi-bus-launcher and at-spi2-registryd)
starts when first asked for, and a reader (atspi.py, under a Python that has pyatspi) that
walks the program's windows, presses, sets values and hears events there. Standard library
only; the reader is a process of its own."""

import json
import os
import select
import signal
import subprocess
import sys

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi.py")
# Debian installs pyatspi for its own Python, which need not be the one running the suite.
PYTHONS = [sys.executable, "/usr/bin/python3"]


class ScreenReaderError(Exception):
    pass


def reader_python():
    """A Python that has pyatspi, or None."""
    for python in PYTHONS:
        if os.path.exists(python) and subprocess.run([python, "-c", "import pyatspi"],
                                                     capture_output=True).returncode == 0:
            return python
    return None


class SessionBus:
    """A session bus of its own, so that the accessibility bus it activates is the scenario's
    alone and goes with it."""

    def __init__(self, env, log_path, preexec=None):
        self.env = env
        self.log_path = log_path
        self.preexec = preexec
        self.process = None
        self.address = None

    def start(self):
        # Without a display the accessibility bus is found through this bus alone: with one it
        # would also be written on the X server's root window, where the programs of later
        # scenarios would find it gone.
        env = {name: value for name, value in self.env.items() if name != "DISPLAY"}
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env, stdout=subprocess.PIPE,
            stderr=open(self.log_path, "wb"), start_new_session=True, preexec_fn=self.preexec)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line:
            self.stop()
            raise ScreenReaderError(f"dbus-daemon gave no address (see {self.log_path})")
        self.address = line
        return self

    def stop(self):
        """The bus and what it started (the accessibility bus and its registry), all of them in
        its process group."""
        if self.process is None or self.process.poll() is not None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class ScreenReader:
    """Asks atspi.py, which answers each request (a dict) with a dict; see there. Started
    before the program, which learns who listens for what as it joins the bus."""

    def __init__(self, python, env, app_name, log_path, preexec=None):
        self.process = subprocess.Popen(
            [python, READER, app_name], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=open(log_path, "wb"), start_new_session=True, preexec_fn=preexec)
        try:
            listening = self._read(30).get("listening")
        except ScreenReaderError:
            listening = False
        if not listening:
            self.stop()
            raise ScreenReaderError(f"the reader does not listen on the accessibility bus (see {log_path})")

    def _read(self, timeout):
        ready, _, _ = select.select([self.process.stdout], [], [], timeout)
        line = self.process.stdout.readline() if ready else b""
        if not line:
            raise ScreenReaderError("the reader did not answer")
        return json.loads(line)

    def ask(self, **request):
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        answer = self._read(60)
        if "error" in answer:
            raise ScreenReaderError(answer["error"])
        return answer

    def tree(self, window):
        return self.ask(op="tree", window=window)["tree"]

    def do(self, window, path, action):
        self.ask(op="do", window=window, path=path, action=action)

    def set_value(self, window, path, value):
        self.ask(op="set", window=window, path=path, value=value)

    def wait_event(self, event, timeout=5.0, **match):
        """The first event of that type (and role, name) heard since the reader started; None
        and what was heard lately when none came."""
        answer = self.ask(op="wait", event=event, timeout=timeout, **match)
        return answer["event"], answer["heard"]

    def stop(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
