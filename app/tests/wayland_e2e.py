"""Plays the program on a Wayland compositor through the accessibility bus, which reaches a
Wayland client as it reaches any: answers, every box and the chooser, then No and Yes to the close
question. The compositor gives no input devices, so buttons and menu items are pressed through
their accessible actions, as assistive tools press them.
"""
import argparse
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

TITLE = "ORV14- Learning with Images. Version: 10Aug12"
FIXED_BUTTONS = {"Quit", "Restart", "Choose Question Set", "Exit without ini update"}


def pump(seconds):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.02)


def wait_for(find, what, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        pump(0.1)
    sys.exit(f"{what} did not appear")


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_app(name):
    def look():
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None
    return wait_for(look, "the program on the accessibility bus", timeout=60)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def top_window(app, wanted):
    """A window of the program that is on show and for which `wanted` holds."""
    def look():
        for i in range(app.childCount):
            window = app.getChildAtIndex(i)
            if window is not None and showing(window) and wanted(window):
                return window
        return None
    return look


def holds_text(text):
    return lambda window: any(text in (n.name or "") for n in walk(window))


def control(window, role, name):
    for node in walk(window):
        if node.getRole() == role and node.name == name and showing(node):
            return node
    return None


def press(node):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), 0)
    try:
        action.doAction(index)
    except GLib.Error:
        # A menu item runs its handler before it answers, so the reply waits for the box it
        # opens; the box itself is what is waited for next.
        pass


def answers(main):
    found = []
    for node in walk(main):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name not in FIXED_BUTTONS:
            found.append((node.queryComponent().getExtents(pyatspi.WINDOW_COORDS).y, node))
    return [node for _, node in sorted(found, key=lambda f: f[0])]


def box_button(app, text, button):
    box = wait_for(top_window(app, holds_text(text)), f"the box with {text!r}")
    press(wait_for(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, button), f"{button} in it"))
    wait_for(lambda: not showing(box) or not top_window(app, holds_text(text))(),
             f"the box with {text!r} going")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--through-xwayland", action="store_true",
                        help="the window must be an X11 window, on Xwayland's display")
    args = parser.parse_args()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    with open(args.log, "a") as log:
        program = subprocess.Popen(["./orv14"], cwd=args.folder, env=env, stdout=log,
                                   stderr=subprocess.STDOUT)
    try:
        if args.through_xwayland:
            # Through Xwayland, the window is an X11 window there.
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name",
                            f"^{TITLE}$"], check=True, timeout=60, stdout=subprocess.DEVNULL)
        play(program)
    finally:
        if program.poll() is None:
            program.terminate()
            program.wait(timeout=30)


def play(program):
    app = find_app("orv14")
    main = wait_for(top_window(app, lambda w: w.name == TITLE), "the main window")
    done = 0
    for _ in range(12):
        for slot in range(3):
            buttons = answers(main)
            before = [b.name for b in buttons]
            press(buttons[slot])
            # A wrong answer marks its button; a right one brings other names.
            wait_for(lambda: buttons[slot].description == "Wrong answer"
                     or [b.name for b in answers(main)] != before, "an answer's outcome")
            if [b.name for b in answers(main)] != before:
                done += 1
                break
        if done == 3:
            break
    labels = {n.name for n in walk(main) if n.getRole() == pyatspi.ROLE_LABEL}
    if "Problems done: 3" not in labels:
        sys.exit(f"after three answers the window shows {sorted(labels)}")

    press(control(main, pyatspi.ROLE_PUSH_BUTTON, "Restart"))
    box_button(app, "back to zero", "Cancel")
    press(control(main, pyatspi.ROLE_PUSH_BUTTON, "Choose Question Set"))
    chooser = wait_for(top_window(app, lambda w: w.name == "ChangeSetDialogF1"), "the chooser")
    press(wait_for(lambda: control(chooser, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "its Cancel"))
    wait_for(lambda: not top_window(app, lambda w: w.name == "ChangeSetDialogF1")(),
             "the chooser going")
    help_item = wait_for(lambda: next((n for n in walk(main) if n.name == "Help"
                                       and n.getRole() == pyatspi.ROLE_MENU_ITEM), None),
                         "the Help menu item")
    press(help_item)
    box_button(app, "There should be a help file", "OK")

    press(control(main, pyatspi.ROLE_PUSH_BUTTON, "Quit"))
    box_button(app, "Really want to close", "No")
    pump(0.5)
    if program.poll() is not None or not showing(main):
        sys.exit("No did not leave the program running with its window")
    press(control(main, pyatspi.ROLE_PUSH_BUTTON, "Quit"))
    box = wait_for(top_window(app, holds_text("Really want to close")), "the close question")
    press(wait_for(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, "Yes"), "Yes"))
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        sys.exit("the program did not end on Yes")
    print(f"wayland: {done} questions answered, every box shown, No and Yes to the close")


if __name__ == "__main__":
    main()
