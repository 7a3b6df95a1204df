#!/usr/bin/env python3
"""What a user meets on a real display: Tessella opening photographs on an X server (Xvfb,
1920x1080x24, with openbox, through Qt's xcb platform), timed from launch until every window
is painted and everything is idle, and its peak memory, each against references measured in
the same run:

  folder   `tessella --open DIR` on 40 photos of 4000x3000, against the project's decoder alone
           on the same files (build/bench/decode_folder, one thread, launch to exit), against
           Tessella decoding by itself (TESSELLA_DECODE_WORKERS=0), against Tessella with its
           decoders in its own process instead of confined ones (TESSELLA_SANDBOX=0) and against
           `feh --multiwindow DIR`
  one-core the same folder with Tessella limited to one core (taskset -c 0), decoding ahead as
           it does by default against decoding by itself
  scale    the same folder at QT_SCALE_FACTOR=2 against QT_SCALE_FACTOR=1
  one      `tessella --open FILE` on one such photo, against the same with TESSELLA_SANDBOX=0
           and against `feh FILE`; then launch until the photo is painted, as
           build/bench/first_paint sees it reach the X server, against the same three and the
           decoder alone
  big-folder `tessella --open DIR` on 120 such photos: launch until the first picture window is
           painted, against one photo's, and until the last, against the flow as it was before
           windows were painted as they came (built from --baseline); and how long the open
           takes to end after Escape is pressed half a second after the first picture.
           Painted means as the program counts the paints that reached the X server
           (TESSELLA_PUBLISH_PAINTS=1), told by build/bench/pictures_painted
  scarce   (asked for alone) the 120 photos while another program holds all the memory but
           2.5 GiB: launch until the one message box, against the pictures that fit opened
           alone with the same memory held; whether the other program lives; the peak against
           what was free

The runs are interleaved (A, B, C, A, B, C, ...), since the machine drifts over a run (the
kernel's supply of huge pages, other programs), and the medians are reported. Each program run
gets a fresh X server and window manager, so no window or server state carries over.

"Painted and idle" is measured the same way for every program: build/bench/windows_shown
starts the program and watches the X server (told of every new window by the server, it asks
about each one once, and nothing once the last is shown) until the expected number of the
program's top-level windows are mapped; then the program's, the X server's and the window
manager's CPU times (utime + stime) are read every 50 ms until they have all stood still for a
quiet period (reading them more often would load the two cores that the painting runs on).
The finish is the moment of the last change, not the end of the quiet period: placed within
the 50 ms before the look that saw it by the CPU time used in them. Peak memory is the
program's VmHWM, read just before it is ended.

    display_bench.py [--build-dir build] [--runs 5] [--only folder|one-core|one|big-folder|scale|scarce] [--baseline REV]

Needs python3 (standard library only), Xvfb, openbox, feh, ImageMagick and the
photographs of mate-backgrounds; installs what is missing with apt-get. Prints ratios, asserts
none; exits non-zero only when something could not be measured.
"""

import argparse
import ctypes
import mmap
import os
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import xdesk  # noqa: E402

PACKAGES = ["feh", "mate-backgrounds", "xvfb", "openbox", "imagemagick", "util-linux"]
TOOLS = ["Xvfb", "openbox", "feh", "convert", "taskset"]
BACKGROUNDS = "/usr/share/backgrounds/mate"

SCREEN = (1920, 1080)
PICTURES = 40
PHOTO_SIZE = "4000x3000"
POLL = 0.05           # seconds between looks at the CPU times
QUIET = 0.3           # how long every CPU time must stand still to call the desktop idle
WINDOW_TIMEOUT = 180  # seconds a program may take to show its windows before the run fails
IDLE_TIMEOUT = 60
WARM_MIB = 2560       # more than any contender's peak on the 40 photos (feh's, with the X server's share)
BIG_WARM_MIB = 6144   # more than a contender's peak on the 120 photos (4.9 GiB, and the X server's)

CLOCK_TICK = os.sysconf("SC_CLK_TCK")
WATCHER = None        # build/bench/windows_shown, set once the build folder is known
PAINT_WATCHER = None  # build/bench/pictures_painted
FIRST_PAINT = None    # build/bench/first_paint
BIG_FOLDER = 120      # photos in the large folder: a camera's day
# Escape is pressed this long after the first picture of the big folder, well before its last
# on a fast machine too.
ESCAPE_AFTER = 0.5
# The open flow before each picture window was painted as it came: the big folder's reference.
BASELINE = "1703057"


class Unmeasurable(Exception):
    pass


def die_with_parent():
    """Everything started here gets SIGTERM if the benchmark is killed."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


# --- set-up ---------------------------------------------------------------------------------

def install_missing():
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if not missing and os.path.isdir(os.path.join(BACKGROUNDS, "nature")):
        return
    print(f"display_bench: installing {' '.join(PACKAGES)}", flush=True)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "update"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(sudo + ["apt-get", "install", "-y", *PACKAGES], check=True, stdout=subprocess.DEVNULL)


def source_photos():
    nature = os.path.join(BACKGROUNDS, "nature")
    photos = sorted(os.path.join(nature, name) for name in os.listdir(nature) if name.lower().endswith(".jpg"))
    elephants = os.path.join(BACKGROUNDS, "abstract", "Elephants_5640x3172.jpg")
    if os.path.exists(elephants):
        photos.insert(0, elephants)
    if not photos:
        raise Unmeasurable(f"no photographs in {nature}")
    return photos


# Ways of making another distinct picture of the same photograph: mirrored, upside down, or a
# part of it enlarged. Each is applied before the photo is brought to 4000x3000.
VARIANTS = [[], ["-flop"], ["-gravity", "northwest", "-crop", "75%x75%+0+0", "+repage"], ["-flip"],
            ["-gravity", "southeast", "-crop", "75%x75%+0+0", "+repage", "-flop"]]


def make_photos(cache):
    """40 distinct 4000x3000 JPEG photographs in cache/folder and one in cache/one; made once."""
    folder, one = os.path.join(cache, "folder"), os.path.join(cache, "one")
    done = os.path.join(cache, "complete")
    if os.path.exists(done):
        return folder, one
    shutil.rmtree(cache, ignore_errors=True)
    os.makedirs(folder)
    os.makedirs(one)
    sources = source_photos()
    if len(sources) * len(VARIANTS) < PICTURES:
        raise Unmeasurable(f"{len(sources)} photographs are too few for {PICTURES} distinct pictures")
    print(f"display_bench: making {PICTURES} photos of {PHOTO_SIZE} in {folder}", flush=True)
    jobs = []
    for i in range(PICTURES):
        source, variant = sources[i % len(sources)], VARIANTS[i // len(sources)]
        name = f"{i:02d}-{os.path.splitext(os.path.basename(source))[0]}.jpg"
        command = ["convert", source, *variant, "-resize", PHOTO_SIZE + "^", "-gravity", "center",
                   "-extent", PHOTO_SIZE, "-quality", "90", os.path.join(folder, name)]
        jobs.append(subprocess.Popen(command))
        if len(jobs) >= 2:
            if jobs.pop(0).wait() != 0:
                raise Unmeasurable("convert failed")
    if any(job.wait() != 0 for job in jobs):
        raise Unmeasurable("convert failed")
    first = sorted(os.listdir(folder))[0]
    shutil.copy(os.path.join(folder, first), os.path.join(one, first))
    open(done, "w").close()
    return folder, one


# --- measuring ------------------------------------------------------------------------------

def cpu_ticks(pid):
    """utime + stime of the process (all its threads), in clock ticks; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return int(fields[11]) + int(fields[12])  # fields 14 and 15 of proc(5)


def warm_memory(mib):
    """Writes `mib` MiB of fresh anonymous memory and gives it back, so that the program
    launched next finds the machine's free memory backed by real memory.

    On a virtual machine that hands free memory back to its host (free page reporting, about
    two seconds after it is freed) the first write to each page costs a trip to the host: on
    the machine this was written on 1.4 GB took 3-6 s to write when cold and 0.1 s when warm,
    a thirtyfold swing that follows only how long ago the previous run freed its memory, and
    would swamp every difference between the programs. A desktop's memory does not leave the
    machine. Every contender, the decoder alone included, is launched right after this."""
    length = mib << 20
    chunk = bytes(64 << 20)
    block = mmap.mmap(-1, length, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    try:
        if hasattr(mmap, "MADV_HUGEPAGE"):
            block.madvise(mmap.MADV_HUGEPAGE)
        for offset in range(0, length, len(chunk)):
            block[offset:offset + len(chunk)] = chunk[:length - offset]
    finally:
        block.close()


def peak_resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        found = re.search(r"^VmHWM:\s*(\d+)", status.read(), re.M)
    return int(found.group(1)) if found else None


class Measurement:
    def __init__(self, seconds, peak_kib, windows_seconds=None, cpu_seconds=None, server_peak_kib=None):
        self.seconds = seconds
        self.peak_kib = peak_kib
        self.windows_seconds = windows_seconds  # until the last window was mapped
        self.cpu_seconds = cpu_seconds or {}    # CPU time of the program, X server and manager
        # A program may keep its pictures in the X server (pixmaps) rather than in itself.
        self.server_peak_kib = server_peak_kib

    def detail(self):
        parts = []
        if self.windows_seconds is not None:
            parts.append(f"windows at {1000 * self.windows_seconds:.0f} ms")
        if self.cpu_seconds:
            parts.append("cpu " + ", ".join(f"{name} {seconds:.2f} s" for name, seconds in self.cpu_seconds.items()))
        if self.server_peak_kib is not None:
            parts.append(f"Xvfb peak {self.server_peak_kib / 1024:.0f} MiB")
        return "; ".join(parts)


def read_line(stream, deadline):
    """The next line the watcher prints, or None if none comes by the deadline."""
    ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.monotonic()))
    return stream.readline().decode() if ready else None


class Watched:
    """A program started on its own fresh desktop by a watcher (build/bench/windows_shown or
    pictures_painted, which prints "pid N" first), right after the memory is warmed; ended with
    its watcher and desktop when the block is left."""

    def __init__(self, watcher_argv, workdir, label, extra_env=None, warm_mib=WARM_MIB):
        self.watcher_argv, self.workdir, self.label, self.extra_env = watcher_argv, workdir, label, extra_env
        self.warm_mib = warm_mib
        self.pid = self.watcher = self.log = None

    def __enter__(self):
        self.desk = xdesk.Desktop(self.workdir, *SCREEN)
        self.desk.start(preexec=die_with_parent)
        try:
            self.helpers = [self.desk._xvfb.pid, self.desk._wm.pid]  # the desktop keeps them to itself
            self.helpers_before = [cpu_ticks(pid) for pid in self.helpers]
            home = self.desk.env["HOME"]
            env = dict(self.desk.env, QT_QPA_PLATFORM="xcb", XDG_CACHE_HOME=os.path.join(home, ".cache"),
                       XDG_DATA_HOME=os.path.join(home, ".local", "share"), **(self.extra_env or {}))
            self.log = open(os.path.join(self.workdir, f"{self.label}.log"), "ab")
            if self.warm_mib:
                warm_memory(self.warm_mib)
            self.start = time.monotonic()
            self.deadline = self.start + WINDOW_TIMEOUT
            # Unbuffered: a line read ahead into a buffer would not wake select().
            self.watcher = subprocess.Popen(self.watcher_argv, env=env, cwd=self.workdir, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=self.log, preexec_fn=die_with_parent,
                                            bufsize=0)
            line = self.line() or ""
            if not line.startswith("pid "):
                raise Unmeasurable(f"{self.label} could not be started")
            self.pid = int(line.split()[1])
            return self
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def line(self):
        """The watcher's next line, or None if none comes before the deadline."""
        return read_line(self.watcher.stdout, self.deadline)

    def __exit__(self, *_):
        try:
            if self.pid is not None:
                try:
                    os.killpg(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            if self.watcher is not None:
                self.watcher.terminate()
                self.watcher.wait()
                self.watcher.stdout.close()
            if self.log is not None:
                self.log.close()
        finally:
            self.desk.stop()


def measure_on_desktop(argv, windows, workdir, label, extra_env=None):
    """Launches argv on a fresh desktop; the time from launch until `windows` of its top-level
    windows are shown and it, the X server and the window manager are idle, and its peak
    memory."""
    # The watcher starts the program and sees its windows mapped.
    with Watched([WATCHER, str(windows), *argv], workdir, label, extra_env) as run:
        line = run.line()
        if not line or not line.startswith("shown "):
            raise Unmeasurable(f"{label} did not show {windows} windows in {WINDOW_TIMEOUT} s"
                               if line is None else f"{label} ended before its windows showed")
        start, pid, helpers = run.start, run.pid, run.helpers
        windows_seconds = time.monotonic() - start
        # From here on nothing touches the X server, so its CPU time is the programs' doing.
        watched = [pid] + helpers
        last = [cpu_ticks(p) for p in watched]
        last_look = last_change = time.monotonic()
        deadline = last_change + IDLE_TIMEOUT
        while True:
            time.sleep(POLL)
            now = time.monotonic()
            current = [cpu_ticks(p) for p in watched]
            if None in current:
                raise Unmeasurable(f"{label} or the desktop exited while painting")
            if current != last:
                # The busiest of them ran at least this long after the previous look.
                used = max(c - b for c, b in zip(current, last)) / CLOCK_TICK
                last, last_change = current, min(now, last_look + used)
            elif now - last_change >= QUIET:
                break
            if now > deadline:
                raise Unmeasurable(f"{label} never became idle")
            last_look = now
        peak = peak_resident_kib(pid)
        if run.watcher.poll() is not None or peak is None:
            raise Unmeasurable(f"{label} exited while it painted")
        server_peak = peak_resident_kib(helpers[0])
        used = [last[0], last[1] - run.helpers_before[0], last[2] - run.helpers_before[1]]
        cpu = {name: ticks / CLOCK_TICK for name, ticks in zip((label, "Xvfb", "openbox"), used)}
        return Measurement(last_change - start, peak, windows_seconds, cpu, server_peak)


def measure_painted(argv, title, workdir, label, extra_env=None):
    """Launches argv on a fresh desktop; the time until its window titled `title` is painted
    across, as build/bench/first_paint sees the drawing reach the X server (Damage), from its
    own start of the program. No peak: the program is ended as soon as it has painted."""
    with Watched([FIRST_PAINT, "--pid", title, *argv], workdir, label, extra_env) as run:
        line = run.line()
        try:
            return Measurement(float(line) / 1000, 0)
        except (TypeError, ValueError):
            raise Unmeasurable(f"{label} did not paint a window titled {title!r}") from None


def measure_decoder(decoder, folder, pictures):
    """The decoder alone, launch to exit; its peak memory as it reports it just before exiting."""
    warm_memory(WARM_MIB)
    start = time.monotonic()
    result = subprocess.run([decoder, folder], capture_output=True, preexec_fn=die_with_parent)
    seconds = time.monotonic() - start
    report = dict(line.split() for line in result.stdout.decode().splitlines() if len(line.split()) == 2)
    if result.returncode != 0 or int(report.get("pictures", -1)) != pictures:
        raise Unmeasurable(f"decode_folder failed: {result.stderr.decode().strip()}")
    return Measurement(seconds, int(report["peak_kib"]))


# --- the two comparisons --------------------------------------------------------------------

def run_interleaved(contenders, runs):
    """contenders: [(label, function returning a Measurement)]; all of them once per round."""
    results = {label: [] for label, _ in contenders}
    for round_number in range(1, runs + 1):
        for label, measure in contenders:
            measurement = measure()
            results[label].append(measurement)
            peak = f"  peak {measurement.peak_kib / 1024:7.0f} MiB" if measurement.peak_kib else ""
            print(f"  run {round_number}: {label:28s} {1000 * measurement.seconds:8.0f} ms"
                  f"{peak}   {measurement.detail()}", flush=True)
    return results


def medians(measurements):
    return (statistics.median(m.seconds for m in measurements),
            statistics.median(m.peak_kib for m in measurements) / 1024)


def report(title, results, ratios):
    print(f"\n{title} (medians of {len(next(iter(results.values())))} runs)")
    table = {label: medians(values) for label, values in results.items()}
    for label, (seconds, peak) in table.items():
        print(f"  {label:28s} {1000 * seconds:8.0f} ms" + (f"   peak resident {peak:7.0f} MiB" if peak else ""))
    for name, (measured, reference, column, *targets) in ratios.items():
        value = table[measured][column] / table[reference][column]
        wanted = "; ".join(f"<= {target:.2f}" for target in targets) if targets else "none, for comparison"
        print(f"  ratio {name:40s} {value:5.2f}   (target {wanted})")


SEQUENTIAL = {"TESSELLA_DECODE_WORKERS": "0"}
# Decoding in the program's own process instead of its confined decoders.
IN_PROCESS = {"TESSELLA_SANDBOX": "0"}


def bench_folder(tessella, decoder, folder, work, runs):
    label_ours, label_decoder, label_feh = "tessella --open DIR", "decode_folder DIR (alone)", "feh --multiwindow DIR"
    label_sequential = "tessella, decoding by itself"
    label_in_process = "tessella, decoders in-process"
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    results = run_interleaved([
        (label_ours, lambda: measure_on_desktop([tessella, "--open", folder], PICTURES + 1, scratch("tessella"),
                                                "tessella")),
        (label_in_process, lambda: measure_on_desktop([tessella, "--open", folder], PICTURES + 1,
                                                      scratch("in-process"), "in-process", IN_PROCESS)),
        (label_decoder, lambda: measure_decoder(decoder, folder, PICTURES)),
        (label_sequential, lambda: measure_on_desktop([tessella, "--open", folder], PICTURES + 1,
                                                      scratch("sequential"), "sequential", SEQUENTIAL)),
        (label_feh, lambda: measure_on_desktop(["feh", "--multiwindow", folder], PICTURES, scratch("feh"), "feh")),
    ], runs)
    report(f"Folder of {PICTURES} photos of {PHOTO_SIZE}", results, {
        # On the screen at all within 1.5 times the decode; within 0.8 with the second core.
        "time: tessella / decoder alone": (label_ours, label_decoder, 0, 1.5, 0.8),
        "time: decoding by itself / decoder alone": (label_sequential, label_decoder, 0),
        # Confined decoders (the default) against the libraries in the program's process.
        "time: confined / in-process decoders": (label_ours, label_in_process, 0, 1.1),
        "time: tessella / feh": (label_ours, label_feh, 0, 0.5),
        "peak resident: tessella / feh": (label_ours, label_feh, 1, 1.0),
        "peak resident: tessella / decoding by itself": (label_ours, label_sequential, 1, 1.1),
    })


def bench_one_core(tessella, folder, work, runs):
    pinned = ["taskset", "-c", "0", tessella, "--open", folder]
    label_ours, label_sequential = "tessella on one core", "tessella on one core, by itself"
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    results = run_interleaved([
        (label_ours, lambda: measure_on_desktop(pinned, PICTURES + 1, scratch("tessella"), "tessella")),
        (label_sequential, lambda: measure_on_desktop(pinned, PICTURES + 1, scratch("sequential"), "sequential",
                                                      SEQUENTIAL)),
    ], runs)
    report(f"Folder of {PICTURES} photos of {PHOTO_SIZE}, Tessella limited to one core", results, {
        "time: decoding ahead / by itself": (label_ours, label_sequential, 0, 1.05),
    })


def bench_scale(tessella, folder, work, runs):
    """The folder at twice the density (QT_SCALE_FACTOR=2, as KDE's 200 % gives Qt programs)
    against 1x, on the same screen: the pictures are drawn at the screen's real pixels either
    way, so the same work."""
    label_double, label_single = "tessella at QT_SCALE_FACTOR=2", "tessella at QT_SCALE_FACTOR=1"
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    results = run_interleaved([
        (label_double, lambda: measure_on_desktop([tessella, "--open", folder], PICTURES + 1, scratch("double"),
                                                  "tessella", {"QT_SCALE_FACTOR": "2"})),
        (label_single, lambda: measure_on_desktop([tessella, "--open", folder], PICTURES + 1, scratch("single"),
                                                  "tessella", {"QT_SCALE_FACTOR": "1"})),
    ], runs)
    report(f"Folder of {PICTURES} photos of {PHOTO_SIZE} on a dense screen", results, {
        "time: scale 2 / scale 1": (label_double, label_single, 0, 1.05),
        "peak resident: scale 2 / scale 1": (label_double, label_single, 1),
    })


def make_big_folder(cache, folder, count):
    """count names in cache/big for the photos of folder, each under several names: distinct
    paths are distinct pictures to every program, and the photos are already made."""
    big = os.path.join(cache, f"big-{count}")
    photos = sorted(os.listdir(folder))
    if os.path.isdir(big) and len(os.listdir(big)) == count:
        return big
    shutil.rmtree(big, ignore_errors=True)
    os.makedirs(big)
    for i in range(count):
        source = os.path.join(folder, photos[i % len(photos)])
        os.link(source, os.path.join(big, f"{i:03d}-{photos[i % len(photos)]}"))
    return big


def baseline_build(build, revision):
    """Tessella as it was at `revision`, built once into build/bench-baseline-REVISION."""
    root = os.path.join(build, f"bench-baseline-{revision}")
    binary = os.path.join(root, "build", "tessella")
    if os.access(binary, os.X_OK):
        return binary
    source = os.path.join(root, "source")
    print(f"display_bench: building Tessella at {revision} in {root}", flush=True)
    if not os.path.isdir(source):
        subprocess.run(["git", "-C", os.path.join(HERE, ".."), "worktree", "add", "--detach", source, revision],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "-S", source, "-B", os.path.join(root, "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", os.path.join(root, "build"), "--target", "tessella"], check=True,
                   stdout=subprocess.DEVNULL)
    return binary


PAINTS = {"TESSELLA_PUBLISH_PAINTS": "1"}


def measure_pictures(argv, pictures, workdir, label, escape_after=None, warm_mib=BIG_WARM_MIB):
    """Launches argv (a Tessella) on a fresh desktop and times, with build/bench/pictures_painted,
    its first and its last picture window painted, as the program counts its paints that reached
    the X server. With escape_after, presses Escape that many seconds after the first picture
    and times instead how long the open takes to end after it (its caption is given back).
    Returns (first, last or stop seconds, peak KiB)."""
    # Warmed for the largest of them: a contender that finds part of its memory cold pays for
    # what an earlier run freed, not for what it does.
    with Watched([PAINT_WATCHER, str(pictures), *argv], workdir, label, PAINTS, warm_mib) as run:
        figures = {}

        def expect(word):
            # The open may end before its last windows are mapped and painted: the figures
            # come in either order.
            while word not in figures:
                line = run.line() or ""
                if len(line.split()) != 2:
                    raise Unmeasurable(f"{label}: no '{word}' from the watcher ({line.strip()!r})")
                figures[line.split()[0]] = float(line.split()[1]) / 1000
        expect("first")
        if escape_after is None:
            expect("last")
            result = figures["last"]
        else:
            time.sleep(escape_after)
            if read_line(run.watcher.stdout, time.monotonic()):
                raise Unmeasurable(f"{label}: the open was over before Escape, {escape_after} s after the first picture")
            pressed = time.monotonic() - run.start
            run.desk.keys("Escape", delay_ms=0)
            expect("opened")
            result = figures["opened"] - pressed
        return figures["first"], result, peak_resident_kib(run.pid)


def bench_big_folder(tessella, baseline, big, one, work, runs):
    """The first and the last picture of a large folder on the screen, against one photo's
    first picture and against the flow as it was before each window was painted as it came."""
    count = len(os.listdir(big))
    photo = os.path.join(one, os.listdir(one)[0])
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    labels = {"first": "tessella DIR: first picture", "last": "tessella DIR: last picture",
              "old-first": "flow before: first picture", "old-last": "flow before: last picture",
              "one": "tessella FILE: its picture", "escape": "tessella DIR: Escape to end"}
    results = {label: [] for label in labels.values()}

    def note(label, seconds, peak):
        results[labels[label]].append(Measurement(seconds, peak))
        print(f"  {labels[label]:32s} {1000 * seconds:8.0f} ms  peak {peak / 1024:7.0f} MiB", flush=True)
    for round_number in range(1, runs + 1):
        print(f"  run {round_number}", flush=True)
        # Each goes first every other round: the one after the Escape run meets the memory and
        # the X server that run has just given back.
        pair = [("first", "last", tessella, "tessella"), ("old-first", "old-last", baseline, "before")]
        for first_label, last_label, binary, name in pair if round_number % 2 else reversed(pair):
            first, last, peak = measure_pictures([binary, "--open", big], count, scratch(name), name)
            note(first_label, first, peak)
            note(last_label, last, peak)
        first, _, peak = measure_pictures([tessella, "--open", photo], 1, scratch("one"), "one")
        note("one", first, peak)
        _, stop, peak = measure_pictures([tessella, "--open", big], count, scratch("escape"), "escape",
                                       escape_after=ESCAPE_AFTER)
        note("escape", stop, peak)
    report(f"Folder of {count} photos of {PHOTO_SIZE}", results, {
        "first picture: folder / one photo": (labels["first"], labels["one"], 0, 1.5),
        "last picture: folder / flow before": (labels["last"], labels["old-last"], 0, 1.0),
        "first picture: flow before / one photo": (labels["old-first"], labels["one"], 0),
    })
    stop = statistics.median(m.seconds for m in results[labels["escape"]])
    print(f"  Escape {ESCAPE_AFTER} s after the first picture: the open ended {1000 * stop:.0f} ms after the key "
          "(target <= 300 ms)")


# What another program holds when memory is scarce, every page touched: all the memory that
# is available but this much.
SCARCE_LEFT_MIB = 2560
# What the pictures that fit are given besides what was free, when they are opened alone for
# reference: the judgement counts the decodes in flight, which vary from run to run. When they
# do not all open with the first, the next is tried.
SCARCE_REFERENCE_SLACK_MIB = (64, 256, 512)


def meminfo_kib(field):
    with open("/proc/meminfo") as info:
        return int(re.search(rf"^{field}:\s*(\d+)", info.read(), re.M).group(1))


def hold_memory(mib):
    """A process that holds mib MiB, written, until it is killed; returned once it holds them."""
    hog = subprocess.Popen([sys.executable, "-c", (
        "import mmap, sys\n"
        "block = mmap.mmap(-1, int(sys.argv[1]) << 20, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)\n"
        "chunk = bytes(64 << 20)\n"
        "for offset in range(0, len(block), len(chunk)):\n"
        "    block[offset:offset + len(chunk)] = chunk[:len(block) - offset]\n"
        "print('ready', flush=True)\n"
        "sys.stdin.read()\n"), str(mib)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, preexec_fn=die_with_parent)
    if hog.stdout.readline().strip() != b"ready":
        hog.kill()
        raise Unmeasurable("the memory holder could not take its memory")
    return hog


def measure_scarce(tessella, big, workdir):
    """Tessella opening the big folder while another program holds all the memory but
    SCARCE_LEFT_MIB: launch until its message box says that no more pictures could be made,
    the pictures it opened, whether the other program lived, and the peak against what was
    free at the start."""
    count = len(os.listdir(big))
    warm_memory(BIG_WARM_MIB)
    hog = hold_memory(meminfo_kib("MemAvailable") // 1024 - SCARCE_LEFT_MIB)
    try:
        free_at_start = meminfo_kib("MemAvailable")
        # The box is timed as the pictures are, by the watcher: when it is mapped.
        with Watched([PAINT_WATCHER, "--box", "JPEG Error", str(count), tessella, "--open", big], workdir, "scarce", PAINTS, 0) as run:
            box = None
            while box is None:
                line = run.line()
                if line is None:
                    raise Unmeasurable("scarce: no message box")
                if line.startswith("box "):
                    box = float(line.split()[1]) / 1000
            found = run.desk.run("xdotool", "search", "--name", "^JPEG Error$", check=False).split()
            if not found:
                raise Unmeasurable("scarce: the message box could not be found")
            peak = peak_resident_kib(run.pid)
            # Answered until the open ends: a box just mapped may not have the keyboard yet.
            line = ""
            while not line.startswith("opened"):
                if time.monotonic() > run.deadline:
                    raise Unmeasurable("scarce: the open did not end after the box")
                run.desk.activate(int(found[0]))
                run.desk.keys("Return", delay_ms=0)
                line = read_line(run.watcher.stdout, min(run.deadline, time.monotonic() + 2)) or ""
            ours = [w for w in run.desk.stacking() if run.desk.window_pid(w) == run.pid]
            # The refused picture keeps an empty window, as every picture that gets no block
            # does: the last of them in the folder's order.
            titled = sum(1 for w in ours if (run.desk.window_title(w) or "").startswith(big))
            opened = max(titled - 1, 0)
            survived = hog.poll() is None
    finally:
        hog.kill()
        hog.wait()
    return box, opened, survived, peak, free_at_start


def bench_scarce(tessella, big, work, runs):
    """With memory scarce: the open ends, at its one box, within 1.2 times what the pictures
    that fit take to open alone with the same memory held; the other program lives; Tessella's
    peak stays under what was free when it started."""
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    boxes, references, peaks = [], [], []
    for round_number in range(1, runs + 1):
        box, opened, survived, peak, free = measure_scarce(tessella, big, scratch("scarce"))
        if opened == 0:
            raise Unmeasurable(f"scarce: no picture opened before the box ({1000 * box:.0f} ms)")
        # The pictures that fit, alone: the same first files of the folder.
        fit = os.path.join(work, f"fit-{round_number}")
        os.makedirs(fit)
        for name in sorted(os.listdir(big))[:opened]:
            os.link(os.path.join(big, name), os.path.join(fit, name))
        # With as much memory free as there was, and a little more: what the refusal costs, not
        # what scarce memory does. What is free once the other program holds its memory varies
        # by hundreds of megabytes (the kernel's estimate of the cache it can reclaim), so the
        # hold is sized for the memory that was free, not for the same hold.
        last = None
        for slack in SCARCE_REFERENCE_SLACK_MIB:
            warm_memory(BIG_WARM_MIB)
            hog = hold_memory(meminfo_kib("MemAvailable") // 1024 - free // 1024 - slack)
            try:
                fit_free = meminfo_kib("MemAvailable")
                try:
                    _, last, _ = measure_pictures([tessella, "--open", fit], opened, scratch("fit"), "fit", warm_mib=0)
                    break
                except Unmeasurable as error:
                    print(f"  run {round_number}: the {opened} pictures that fitted with {free >> 10} MiB free did not "
                          f"open alone with {fit_free >> 10} MiB free ({error})", flush=True)
            finally:
                hog.kill()
                hog.wait()
        if last is None:
            raise Unmeasurable(f"fit: the {opened} pictures that fitted never opened alone")
        print(f"  run {round_number}: box after {1000 * box:.0f} ms with {opened} pictures open; those alone, "
              f"{fit_free >> 10} MiB free, {1000 * last:.0f} ms; other program {'alive' if survived else 'KILLED'}; "
              f"peak {peak >> 10} MiB of {free >> 10} MiB free at the start", flush=True)
        if not survived or peak >= free:
            print("  the other program was killed or Tessella took more than was free", flush=True)
        boxes.append(box)
        references.append(last)
        peaks.append(peak / free)
    print(f"\nWith memory scarce (another program holds all but {SCARCE_LEFT_MIB} MiB; medians of {runs} runs)")
    ratio = statistics.median(b / r for b, r in zip(boxes, references))
    print(f"  ratio open ended: scarce / the pictures that fit alone   {ratio:5.2f}   (target <= 1.20)")
    print(f"  ratio peak resident / free at the start                 {statistics.median(peaks):5.2f}   (target < 1.00)")


def bench_one(tessella, decoder, one, work, runs):
    photo = os.path.join(one, os.listdir(one)[0])
    label_ours, label_decoder, label_feh = "tessella --open FILE", "decode_folder (alone)", "feh FILE"
    label_in_process = "tessella, decoder in-process"
    # What the user waits for: the photo on the screen, not the desktop gone quiet after it.
    # The program's window is titled with the photo's path; feh's is given a title to match.
    painted_ours, painted_in_process, painted_feh = "tessella, photo painted", "in-process, photo painted", "feh, photo painted"
    scratch = lambda name: tempfile.mkdtemp(prefix=name + "-", dir=work)  # noqa: E731
    results = run_interleaved([
        (label_ours, lambda: measure_on_desktop([tessella, "--open", photo], 2, scratch("tessella"), "tessella")),
        (label_in_process, lambda: measure_on_desktop([tessella, "--open", photo], 2, scratch("in-process"),
                                                      "in-process", IN_PROCESS)),
        (label_decoder, lambda: measure_decoder(decoder, one, 1)),
        (label_feh, lambda: measure_on_desktop(["feh", photo], 1, scratch("feh"), "feh")),
        (painted_ours, lambda: measure_painted([tessella, "--open", photo], photo, scratch("painted"), "painted")),
        (painted_in_process, lambda: measure_painted([tessella, "--open", photo], photo, scratch("painted-in-process"),
                                                     "painted-in-process", IN_PROCESS)),
        (painted_feh, lambda: measure_painted(["feh", "--title", "photo", photo], "photo", scratch("feh-painted"),
                                              "feh-painted")),
    ], runs)
    pick = lambda *labels: {label: results[label] for label in labels}  # noqa: E731
    report(f"One photo of {PHOTO_SIZE}", pick(label_ours, label_in_process, label_decoder, label_feh), {
        "time: confined / in-process decoder": (label_ours, label_in_process, 0, 1.1),
        "time: tessella / feh": (label_ours, label_feh, 0, 1.0),
        "peak resident: tessella / feh": (label_ours, label_feh, 1, 1.5),
    })
    report(f"One photo of {PHOTO_SIZE}, launch until painted", pick(painted_ours, painted_in_process, label_decoder, painted_feh), {
        "painted: tessella / feh": (painted_ours, painted_feh, 0, 0.7),
        "painted: tessella / decoder alone": (painted_ours, label_decoder, 0, 1.3),
        "painted: confined / in-process decoder": (painted_ours, painted_in_process, 0, 1.1),
    })


def main():
    # A desktop session has a session bus, which Qt programs ask for (menus, accessibility);
    # without one, libdbus tries to start one, at a cost no user pays.
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS") and shutil.which("dbus-run-session"):
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=["folder", "one-core", "one", "big-folder", "scale", "scarce"])
    parser.add_argument("--baseline", default=BASELINE,
                        help=f"the commit whose open flow the big folder is compared with (default {BASELINE})")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (logs of each run)")
    args = parser.parse_args()

    build = os.path.abspath(args.build_dir)
    # The program carries its resources compiled in, so the built binary runs as the installed
    # one does.
    global WATCHER, PAINT_WATCHER, FIRST_PAINT
    tessella = os.path.join(build, "tessella")
    decoder = os.path.join(build, "bench", "decode_folder")
    WATCHER = os.path.join(build, "bench", "windows_shown")
    PAINT_WATCHER = os.path.join(build, "bench", "pictures_painted")
    FIRST_PAINT = os.path.join(build, "bench", "first_paint")
    for binary in (tessella, decoder, WATCHER, PAINT_WATCHER, FIRST_PAINT):
        if not os.access(binary, os.X_OK):
            print(f"display_bench: {binary} is not built (cmake --build {args.build_dir} --target "
                  "tessella decode_folder windows_shown pictures_painted first_paint)", file=sys.stderr)
            return 1
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="tessella-display-bench-")
    try:
        install_missing()
        folder, one = make_photos(os.path.join(build, "bench-photos"))
        print(f"display_bench: screen {SCREEN[0]}x{SCREEN[1]}x24, {args.runs} interleaved runs, "
              f"scratch {work}", flush=True)
        if args.only in (None, "folder"):
            bench_folder(tessella, decoder, folder, work, args.runs)
        if args.only in (None, "one-core"):
            bench_one_core(tessella, folder, work, args.runs)
        if args.only in (None, "scale"):
            bench_scale(tessella, folder, work, args.runs)
        if args.only in (None, "one"):
            bench_one(tessella, decoder, one, work, args.runs)
        if args.only in (None, "big-folder"):
            big = make_big_folder(os.path.join(build, "bench-photos"), folder, BIG_FOLDER)
            bench_big_folder(tessella, baseline_build(build, args.baseline), big, one, work, args.runs)
        if args.only == "scarce":
            # Alone, since it leaves the machine all but out of memory.
            big = make_big_folder(os.path.join(build, "bench-photos"), folder, BIG_FOLDER)
            bench_scarce(tessella, big, work, args.runs)
        return 0
    except (Unmeasurable, xdesk.DesktopError) as error:
        print(f"display_bench: could not measure: {error}", file=sys.stderr)
        return 1
    finally:
        if args.keep:
            print(f"display_bench: scratch folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
