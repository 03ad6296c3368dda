"""Reads the running program through the accessibility bus, as a screen reader does.

Real key presses answer questions; after each answer every label's accessible name must be what
the window shows, the changes must have been announced, and a wrong answer must be marked. Then
Tab must go from Quit through the answers to Restart, Choose and the picture.
"""
import argparse
import re
import sys

import pyatspi

from atspi_session import (FIXED_BUTTONS, check, end_program, failures, find_app, key, pump,
                           start_program, wait_for, walk, x_window)


def window_parts(app):
    labels, answers, buttons, picture = {}, [], {}, None
    for node in walk(app):
        role = node.getRole()
        if role == pyatspi.ROLE_LABEL:
            labels[node.name] = node
        elif role == pyatspi.ROLE_PUSH_BUTTON and node.name in FIXED_BUTTONS:
            buttons[node.name] = node
        elif role == pyatspi.ROLE_PUSH_BUTTON:
            answers.append(node)
        elif node.name == "Question picture" and picture is None:
            picture = node
            check(role == pyatspi.ROLE_IMAGE,
                  f"the picture is read as {node.getRoleName()}, not as an image")
    answers.sort(key=lambda b: b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
    return labels, answers, buttons, picture


def plain_text(path, name):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + " "):
                return line[line.index('"') + 1 : line.rindex('"')]
    sys.exit(f"{name} is not in {path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True,
                        help="the program's folder, which holds the program")
    parser.add_argument("--texts", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    announced = []

    # The event carries the object; what it is called now is what a screen reader would say.
    def on_event(event):
        source = event.source
        announced.append((event.type, source.getRole(),
                          source.description if "description" in event.type else source.name))

    # Listening before the program starts: it asks at its start which events are listened for, and
    # may miss a listener that comes while it starts.
    pyatspi.Registry.registerEventListener(
        on_event, "object:property-change:accessible-name",
        "object:property-change:accessible-description")
    pump(0.2)
    program = start_program(args.folder, args.log)
    try:
        run(args, announced)
    finally:
        end_program(program)


def run(args, announced):
    args.window = x_window()
    app = find_app("orv14")
    instruction = plain_text(args.texts, "StartupLabel")

    right_first = right_second = done = 0
    wrong_seen = False
    for question in range(8):
        for slot in range(3):
            _, answers, _, _ = window_parts(app)
            check(len(answers) == 3, f"three answer buttons, not {len(answers)}")
            before = [b.name for b in answers]
            announced.clear()
            key(args.window, str(slot + 1))
            # A right answer always brings other names: the name just answered is
            # never offered next.
            check(wait_for(lambda: answers[slot].description == "Wrong answer"
                           or [b.name for b in window_parts(app)[1]] != before),
                  f"nothing came of the key {slot + 1}")
            wrong_announcement = ("object:property-change:accessible-description",
                                  pyatspi.ROLE_PUSH_BUTTON, "Wrong answer")
            if answers[slot].description == "Wrong answer":
                wrong_seen = True
                check(wait_for(lambda: wrong_announcement in announced),
                      f"the wrong answer {before[slot]!r} was not announced: {announced}")
                labels, answers, _, _ = window_parts(app)
                check([b.name for b in answers] == before, "a wrong answer changed the names")
                continue
            check(wait_for(lambda: any(kind.endswith("accessible-name")
                                       and data == f"Problems done: {done + 1}"
                                       for kind, _, data in announced)),
                  f"the new score was not announced: {announced}")
            labels, answers, _, _ = window_parts(app)
            check(all(b.description == "" for b in answers),
                  "a new question still marks an answer wrong")
            done += 1
            right_first += slot == 0
            right_second += slot == 1
            break
        expected = {
            instruction,
            f"Right First Time: {right_first}",
            f"Right Second Time: {right_second}",
            f"Problems done: {done}",
            "Questions from:",
            args.folder,
        }
        percent = [name for name in labels if name.startswith("Percent right first time: ")]
        check(set(labels) - set(percent) == expected,
              f"after question {question + 1} the labels read {sorted(labels)},"
              f" the window shows {sorted(expected)}")
        check(len(percent) == 1, f"one percentage line, not {percent}")
        if percent:
            value = float(re.sub(r"^Percent right first time: ", "", percent[0]))
            check(abs(value - 100.0 * right_first / done) < 0.1,
                  f"{percent[0]} after {right_first} of {done}")
        if wrong_seen and done >= 3:
            break
    check(wrong_seen, "no wrong answer in eight questions")

    # Tab: Quit, answers, Restart, Choose, the picture, and round to Quit.
    labels, answers, buttons, picture = window_parts(app)
    check(picture is not None and picture.getState().contains(pyatspi.STATE_FOCUSABLE),
          "the picture takes the focus")
    expected_order = ["Quit"] + [b.name for b in answers] + [
        "Restart", "Choose Question Set", "Question picture", "Quit"]
    # Start from Quit: Tab round until it has the focus.
    def focused():
        for node in walk(app):
            if node.getState().contains(pyatspi.STATE_FOCUSED) and node.parent != app:
                return node.name
        return None

    def tab():
        before = focused()
        key(args.window, "Tab")
        wait_for(lambda: focused() != before, timeout=5)

    for _ in range(10):
        if focused() == "Quit":
            break
        tab()
    order = [focused()]
    for _ in range(len(expected_order) - 1):
        tab()
        order.append(focused())
    check(order == expected_order, f"Tab goes {order}, not {expected_order}")

    if failures:
        sys.exit(f"{len(failures)} failure(s)")
    print(f"a11y: {done} questions answered, a wrong answer among them;"
          " labels, announcements and Tab order agree")


if __name__ == "__main__":
    main()
