"""Plays the program on a Wayland compositor through the accessibility bus, which reaches a
Wayland client as it reaches any: answers, every box and the chooser, then No and Yes to the close
question. The compositor gives no input devices, so buttons and menu items are pressed through
their accessible actions, as assistive tools press them.
"""
import argparse
import subprocess
import sys

import pyatspi
from gi.repository import GLib

from atspi_session import (TITLE, answer_buttons, end_program, find_app, pump, start_program,
                           wait_for, walk, x_window)


def expect(find, what, timeout=30):
    """What `find` gives once it gives something; the run ends if it never does."""
    return wait_for(find, timeout) or sys.exit(f"{what} did not appear")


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
    # A Wayland client is not told where its window is: places within the window are what it knows.
    return answer_buttons(main, pyatspi.WINDOW_COORDS)


def box_button(app, text, button):
    box = expect(top_window(app, holds_text(text)), f"the box with {text!r}")
    press(expect(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, button), f"{button} in it"))
    expect(lambda: not showing(box) or not top_window(app, holds_text(text))(),
             f"the box with {text!r} going")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--through-xwayland", action="store_true",
                        help="the window must be an X11 window, on Xwayland's display")
    args = parser.parse_args()
    program = start_program(args.folder, args.log, log_mode="a")
    try:
        if args.through_xwayland:
            # Through Xwayland, the window is an X11 window there.
            x_window()
        play(program)
    finally:
        end_program(program)


def play(program):
    app = find_app("orv14")
    main = expect(top_window(app, lambda w: w.name == TITLE), "the main window")
    done = 0
    for _ in range(12):
        for slot in range(3):
            buttons = answers(main)
            before = [b.name for b in buttons]
            press(buttons[slot])
            # A wrong answer marks its button; a right one brings other names.
            expect(lambda: buttons[slot].description == "Wrong answer"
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
    chooser = expect(top_window(app, lambda w: w.name == "ChangeSetDialogF1"), "the chooser")
    press(expect(lambda: control(chooser, pyatspi.ROLE_PUSH_BUTTON, "Cancel"), "its Cancel"))
    expect(lambda: not top_window(app, lambda w: w.name == "ChangeSetDialogF1")(),
             "the chooser going")
    help_item = expect(lambda: next((n for n in walk(main) if n.name == "Help"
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
    box = expect(top_window(app, holds_text("Really want to close")), "the close question")
    press(expect(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, "Yes"), "Yes"))
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        sys.exit("the program did not end on Yes")
    print(f"wayland: {done} questions answered, every box shown, No and Yes to the close")


if __name__ == "__main__":
    main()
