"""What the end-to-end clients of the accessibility bus share: starting the program, finding it on
the bus, walking its objects, waiting while the bus delivers, and keeping count of failures. The
bus is the session's (x_session.Session.start_session_bus), asked for at the first use."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from x_session import caption, fail, wait_window

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)
    return ok


def pump(seconds):
    """Lets the bus deliver what the program has sent."""
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(condition, timeout=10):
    """Pumps the bus until the condition holds and returns what it gave; a slow machine gets its
    time, a fault its timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = condition()
        if found:
            return found
        pump(0.05)
    return condition()


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def accessible_name(forms, control, form="orv14f1"):
    """What a control of a form is called on the bus: its accessible name, else its caption."""
    facts = forms[form]["controls"][control]
    return facts.get("accessibleName") or caption(facts.get("text", ""))


def fixed_buttons(forms):
    """What the main window's buttons other than the answers are called on the bus."""
    return {accessible_name(forms, name) for name, facts in forms["orv14f1"]["controls"].items()
            if facts["class"] == "QPushButton" and not name.startswith("buAns")}


def find_app(name, timeout=60, program=None):
    """The program of this name on the bus; the run fails at once if `program` ends first."""
    def look():
        if program is not None and program.poll() is not None:
            fail(f"the program ended (status {program.returncode}) before it came onto the bus")
        desktop = pyatspi.Registry.getDesktop(0)
        # The desktop's list of programs is cached; a program that registers while the list is
        # first read can be missed by it for good, so each look asks the registry afresh.
        desktop.clearCache()
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None
    return wait_for(look, timeout) or fail("the program never came onto the accessibility bus")


def answer_buttons(root, fixed, coords=pyatspi.DESKTOP_COORDS):
    """The answer buttons, top to bottom: the push buttons not among the fixed ones."""
    found = [node for node in walk(root) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON
             and node.name not in fixed]
    return sorted(found, key=lambda b: b.queryComponent().getExtents(coords).y)


def start_program(folder, log_path, accessibility_on=True, log_mode="w"):
    """Starts the program in its folder; without `accessibility_on` it is started as a user would,
    with nothing set for accessibility, and a screen reader turns it on."""
    env = {k: v for k, v in os.environ.items() if k != "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"}
    if accessibility_on:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
    with open(log_path, log_mode) as log:
        return subprocess.Popen(["./orv14"], cwd=folder, env=env, stdout=log,
                                stderr=subprocess.STDOUT)


def end_program(program):
    if program.poll() is None:
        program.terminate()
    program.wait(timeout=30)


def x_window(title):
    """The X11 id of the visible window of this title, once it is there."""
    return wait_window(title, 600) or fail(f"no window {title!r} came")


def key(window, name):
    """Presses a key in the window; returns when, in seconds since midnight."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", name], check=True)
    return time.time() % 86400
