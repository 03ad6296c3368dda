"""A display of its own for the end-to-end runs and the benchmark: Xvfb, with a window manager and a
session bus when asked for; the processes a run starts, its scratch folder and its artefacts; and
helpers that look at windows as the window manager framed them. Plain standard library, so that
scripts/bench.py can start its bare display here too.

A run's body raises Failure (through fail) or Skip; `run` turns them into the exit status ctest
reads: 1, or 77 with the reason.
"""
import argparse
import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP_STATUS = 77
PR_SET_CHILD_SUBREAPER = 36


class Failure(Exception):
    """A check of the run failed."""


class Skip(Exception):
    """The run cannot be made here: a tool it needs is missing, say."""


def fail(what):
    raise Failure(what)


def skip_missing(what):
    raise Skip(f"{what} is not installed (scripts/setup.sh installs it)")


def skip_unless_installed(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            skip_missing(tool)


def arguments(doc, *names):
    """The run's command-line arguments, each named and given in this order."""
    parser = argparse.ArgumentParser(description=doc,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in names:
        parser.add_argument(name)
    return parser.parse_args()


def run(body):
    """Runs a run's body and exits with its status: 0 passed, 1 failed, 77 skipped."""
    try:
        body()
    except Skip as e:
        print(f"SKIPPED: {e}", flush=True)
        sys.exit(SKIP_STATUS)
    except Failure as e:
        print(f"E2E FAILED: {e}", file=sys.stderr, flush=True)
        sys.exit(1)
    sys.exit(0)


def poll(condition, tries=100):
    """Asks the condition every tenth of a second until it gives something true, and returns that;
    None after `tries` attempts."""
    for _ in range(tries):
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    return None


def output(*args):
    """What a tool printed, or None when it failed."""
    done = subprocess.run([str(a) for a in args], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else None


def act(*args):
    """Runs a tool that acts on the display (xdotool, a screenshot); the run fails if it fails."""
    done = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(map(str, args))} failed (exit {done.returncode})")
    return done.stdout


def xdotool(*args):
    return act("xdotool", *args)


def form_facts(tool):
    """The forms' facts (titles, bounds, controls' places and captions) from orv14_form_places."""
    text = output(tool)
    if text is None:
        fail(f"{tool} could not read the forms")
    return json.loads(text)


def place(forms, form, control=None):
    """(left, top, width, height): a form's outer bounds on the screen, or a control's place within
    its parent."""
    facts = forms[form] if control is None else forms[form]["controls"].get(control)
    if facts is None:
        fail(f"the form {form} has no {control}")
    return tuple(facts["bounds" if control is None else "place"])


def caption(text):
    """A caption as it is shown and read out: without its mnemonic's mark."""
    return re.sub(r"&(.)", r"\1", text)


def copy_program(bin_dir, folder):
    """The program with its pictures in a folder of its own; returns the folder."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy(Path(bin_dir) / "orv14", folder)
    for picture in Path(bin_dir).glob("*.bmp"):
        shutil.copy(picture, folder)
    return folder


def children_of(pid):
    """The ids of the process's children."""
    found = []
    for entry in Path("/proc").iterdir():
        try:
            # The parent's id is the second field after the command's name, which ends in ")".
            if entry.name.isdigit() and int((entry / "stat").read_text().rsplit(")", 1)[1]
                                            .split()[1]) == pid:
                found.append(int(entry.name))
        except (OSError, IndexError, ValueError):
            pass  # ended while it was looked at
    return found


def ended(process):
    return process.poll() is not None


# -- Windows, as the window manager framed them -------------------------------------------------

class Frame:
    """A window's frame on the screen: its outer bounds, the frame's top (the title bar), and the
    client area's corner and size."""

    def __init__(self, outer, ext_top, client):
        self.left, self.top, self.width, self.height = outer
        self.ext_top = ext_top
        self.client_x, self.client_y, self.client_width, self.client_height = client

    @property
    def bounds(self):
        return (self.left, self.top, self.width, self.height)

    def __str__(self):
        return bounds_text(*self.bounds)


def bounds_text(left, top, width, height):
    return f"{left},{top} {width}x{height}"


def find_windows(title):
    """The visible windows with exactly this title."""
    found = output("xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$")
    return found.split() if found else []


def wait_window(title, tries=100):
    """The id of a visible window with exactly this title, once there is one; None if none came."""
    found = poll(lambda: find_windows(title), tries)
    return found[0] if found else None


def wait_gone(title):
    return poll(lambda: not find_windows(title)) is not None


def viewable(window):
    info = output("xwininfo", "-id", window)
    return info is not None and "IsViewable" in info


def unmapped(window):
    """This very window is no longer on the screen (closed, or unmapped)."""
    return not viewable(window)


def is_active(window):
    return (output("xdotool", "getactivewindow") or "").strip() == window


def activate(window):
    """Makes the window the active one and waits until it is, so keys go to it."""
    def once():
        subprocess.run(["xdotool", "windowactivate", window], capture_output=True)
        return is_active(window)
    if not poll(once, 50):
        fail(f"window {window} did not become active")


def outer_bounds(window):
    info = output("xwininfo", "-id", window)
    if info is None:
        fail(f"window {window} is gone")

    def value(pattern):
        return int(re.search(pattern, info, re.M).group(1))
    x, y = value(r"Absolute upper-left X:\s*(-?\d+)"), value(r"Absolute upper-left Y:\s*(-?\d+)")
    w, h = value(r"^\s*Width:\s*(\d+)"), value(r"^\s*Height:\s*(\d+)")
    extents = output("xprop", "-id", window, "_NET_FRAME_EXTENTS") or ""
    left, right, top, bottom = ([int(v) for v in re.findall(r"\d+", extents)] + [0] * 4)[:4]
    return Frame((x - left, y - top, w + left + right, h + top + bottom), top, (x, y, w, h))


def wait_framed(window):
    return poll(lambda: "=" in (output("xprop", "-id", window, "_NET_FRAME_EXTENTS") or ""),
                50) is not None


def wait_bounds(window, wanted, tries=50):
    """Polls until the frame has the bounds wanted ("l,t wxh"); returns whether it did, and the
    last frame seen."""
    frame = None
    for _ in range(tries):
        frame = outer_bounds(window)
        if str(frame) == wanted:
            return True, frame
        time.sleep(0.1)
    return False, frame


def wait_settled(window):
    """Polls until the frame keeps the same bounds for half a second; returns whether it did, and
    the last frame seen."""
    last, same, frame = None, 0, None
    for _ in range(60):
        frame = outer_bounds(window)
        same = same + 1 if str(frame) == last else 0
        last = str(frame)
        if same >= 5:
            return True, frame
        time.sleep(0.1)
    return False, frame


def net_state_has(window, state):
    return state in (output("xprop", "-id", window, "_NET_WM_STATE") or "")


def is_maximized(window):
    return net_state_has(window, "_NET_WM_STATE_MAXIMIZED_VERT")


# -- The session ---------------------------------------------------------------------------------

class Session:
    """A run's session: a scratch folder, an artefact folder, and every process started through it,
    all ended when the session ends; the environment is as it was again then. On a failure the
    screen and the window tree are kept in the artefact folder first."""

    def __init__(self, name, artefacts):
        self.artefacts = Path(artefacts).resolve()
        self.artefacts.mkdir(parents=True, exist_ok=True)
        self.work = Path(tempfile.mkdtemp(prefix=f"orv14-{name}-"))
        self.processes = []
        self.bus_runtime = None
        self._environment = dict(os.environ)
        # What the session's processes leave behind when they end (a compositor's clients, the
        # accessibility bus) comes to this process rather than to init, to be ended and reaped
        # here.
        ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        try:
            if isinstance(error, Failure) and os.environ.get("DISPLAY"):
                self.keep_the_screen()
        finally:
            self.end()

    def keep_the_screen(self):
        with open(self.artefacts / "windows.txt", "w") as tree:
            subprocess.run(["xwininfo", "-root", "-tree"], stdout=tree, stderr=subprocess.STDOUT)
        subprocess.run(["import", "-display", os.environ["DISPLAY"], "-window", "root",
                        str(self.artefacts / "failure.png")], stderr=subprocess.DEVNULL)

    def end(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.end_orphans()
        shutil.rmtree(self.work, ignore_errors=True)
        if self.bus_runtime:
            shutil.rmtree(self.bus_runtime, ignore_errors=True)
        os.environ.clear()
        os.environ.update(self._environment)

    def end_orphans(self):
        """Ends and reaps the processes the session's own left to this process."""
        orphans = children_of(os.getpid())
        for pid in orphans:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        end = time.monotonic() + 10
        while orphans and time.monotonic() < end:
            for pid in list(orphans):
                try:
                    if os.waitpid(pid, os.WNOHANG)[0] == 0:
                        continue
                except ChildProcessError:
                    pass
                orphans.remove(pid)
            time.sleep(0.05)
        for pid in orphans:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)

    def start(self, args, **popen):
        """Starts a process that the session ends."""
        process = subprocess.Popen([str(a) for a in args], **popen)
        self.processes.append(process)
        return process

    def log(self, name, mode="a"):
        return open(self.artefacts / name, mode)

    def start_program(self, folder, log="program.log"):
        """The program in its folder, its output added to the log."""
        with self.log(log) as out:
            return self.start(["./orv14"], cwd=folder, stdout=out, stderr=subprocess.STDOUT)

    def start_x(self, size="1280x1024x24"):
        """Xvfb and a window manager on it."""
        self.start_display(size)
        self.start_window_manager()

    def start_display(self, size="1280x1024x24"):
        """Xvfb on a free display number, which it writes once it accepts connections; DISPLAY
        names it from then on."""
        reader, writer = os.pipe()
        with self.log("xvfb.log", "w") as log:
            self.start(["Xvfb", "-displayfd", writer, "-screen", "0", size, "-nolisten", "tcp"],
                       stdout=log, stderr=subprocess.STDOUT, pass_fds=(writer,))
        os.close(writer)
        number = b""
        end = time.monotonic() + 10
        try:
            # The number is whole once its line has ended.
            while not number.endswith(b"\n") and time.monotonic() < end:
                ready, _, _ = select.select([reader], [], [], end - time.monotonic())
                chunk = os.read(reader, 64) if ready else b""
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(reader)
        if not number.endswith(b"\n"):
            fail("Xvfb did not start")
        os.environ["DISPLAY"] = f":{number.decode().strip()}"
        if output("xdpyinfo") is None:
            fail(f"Xvfb does not answer on {os.environ['DISPLAY']}")

    def start_window_manager(self):
        # Now and then, on a busy machine, the window manager cannot open a display that has just
        # come up: it is started again then.
        for attempt in (1, 2, 3):
            with self.log("openbox.log") as log:
                wm = self.start(["openbox"], stdout=log, stderr=subprocess.STDOUT)
            for _ in range(100):
                if "window id" in (output("xprop", "-root", "_NET_SUPPORTING_WM_CHECK") or ""):
                    return
                if wm.poll() is not None:
                    break
                time.sleep(0.1)
            with self.log("openbox.log") as log:
                log.write(f"window manager, attempt {attempt}, did not start\n")
            time.sleep(1)
        fail("the window manager did not start")

    def start_session_bus(self):
        """A session bus of its own, on which the accessibility bus starts when asked for. The
        accessibility bus keeps its socket in the runtime folder (else in ~/.cache): one of its
        own, so that runs beside each other never share or remove each other's socket."""
        self.bus_runtime = tempfile.mkdtemp(prefix="orv14-bus-")
        os.environ["XDG_RUNTIME_DIR"] = self.bus_runtime
        reader, writer = os.pipe()
        self.start(["dbus-daemon", "--session", "--nofork", f"--print-address={writer}"],
                   pass_fds=(writer,))
        os.close(writer)
        with os.fdopen(reader) as address:
            line = address.readline().strip()
        if not line:
            fail("the session bus did not start")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = line


# -- The screen ----------------------------------------------------------------------------------

def screenshot(path, crop=None):
    """The root window, or the rectangle (left, top, width, height) of it, into a file."""
    args = ["import", "-window", "root"]
    if crop:
        left, top, width, height = crop
        args += ["-crop", f"{width}x{height}+{left}+{top}"]
    act(*args, path)


def screen_pixels(left, top, width, height):
    """The colours (r, g, b) of a screen rectangle, row by row; fewer when it cannot be read."""
    text = output("import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}",
                  "-depth", "8", "txt:-") or ""
    return [tuple(int(v) for v in m.groups())
            for m in re.finditer(r"^\d+,\d+: \((\d+),(\d+),(\d+)", text, re.M)]


def pixel(x, y):
    """The colour of one screen pixel as (r, g, b), or None when it cannot be read."""
    found = screen_pixels(x, y, 1, 1)
    return found[0] if found else None


def red_pixels(left, top, width, height):
    """How many clearly red pixels a screen rectangle holds."""
    return sum(1 for r, g, b in screen_pixels(left, top, width, height) if r > 180 and g < 90 and b < 90)
