"""What a screen reader gets from the real program: Xvfb with a window manager, a session bus of its
own with the accessibility bus on it, and this run as a client of that bus, reading the window as a
screen reader does.

Real key presses answer questions; after each answer every label's accessible name must be what
the window shows, the changes must have been announced, and a wrong answer must be marked. Then
Tab must go from Quit through the answers to Restart, Choose and the picture. The title and the
controls' names come from the forms, through orv14_form_places.

    a11y_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import re
from pathlib import Path

import pyatspi

from atspi_session import (accessible_name, check, end_program, failures, find_app, fixed_buttons,
                           key, pump, start_program, wait_for, walk, x_window)
from x_session import Session, arguments, copy_program, fail, form_facts, run

TEXTS = Path(__file__).resolve().parents[2] / "scramble" / "plain_texts.txt"


def plain_text(path, name):
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith(name + " "):
                return line[line.index('"') + 1 : line.rindex('"')]
    fail(f"{name} is not in {path}")


class ScreenReader:
    def __init__(self, forms, folder):
        self.folder = folder
        self.title = forms["orv14f1"]["title"]
        self.fixed = fixed_buttons(forms)
        self.quit, self.restart, self.choose, self.picture = (
            accessible_name(forms, c) for c in ("buQuit", "buRestart", "buChoose", "Image1"))
        self.questions_from = forms["orv14f1"]["controls"]["laQsFromLabel"]["text"]
        self.announced = []

    def window_parts(self, app):
        labels, answers, buttons, picture = {}, [], {}, None
        for node in walk(app):
            role = node.getRole()
            if role == pyatspi.ROLE_LABEL:
                labels[node.name] = node
            elif role == pyatspi.ROLE_PUSH_BUTTON and node.name in self.fixed:
                buttons[node.name] = node
            elif role == pyatspi.ROLE_PUSH_BUTTON:
                answers.append(node)
            elif node.name == self.picture and picture is None:
                picture = node
                check(role == pyatspi.ROLE_IMAGE,
                      f"the picture is read as {node.getRoleName()}, not as an image")
        answers.sort(key=lambda b: b.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
        return labels, answers, buttons, picture

    def read(self, log):
        # The event carries the object; what it is called now is what a screen reader would say.
        def on_event(event):
            source = event.source
            self.announced.append(
                (event.type, source.getRole(),
                 source.description if "description" in event.type else source.name))

        # Listening before the program starts: it asks at its start which events are listened
        # for, and may miss a listener that comes while it starts.
        pyatspi.Registry.registerEventListener(
            on_event, "object:property-change:accessible-name",
            "object:property-change:accessible-description")
        pump(0.2)
        program = start_program(self.folder, log)
        try:
            self.window = x_window(self.title)
            app = find_app("orv14")
            done = self.answer(app)
            self.tab_order(app)
        finally:
            end_program(program)
        return done

    def answer(self, app):
        announced = self.announced
        instruction = plain_text(TEXTS, "StartupLabel")
        right_first = right_second = done = 0
        wrong_seen = False
        for question in range(8):
            for slot in range(3):
                _, answers, _, _ = self.window_parts(app)
                check(len(answers) == 3, f"three answer buttons, not {len(answers)}")
                before = [b.name for b in answers]
                announced.clear()
                key(self.window, str(slot + 1))
                # A right answer always brings other names: the name just answered is never
                # offered next.
                check(wait_for(lambda: answers[slot].description == "Wrong answer"
                               or [b.name for b in self.window_parts(app)[1]] != before),
                      f"nothing came of the key {slot + 1}")
                wrong_announcement = ("object:property-change:accessible-description",
                                      pyatspi.ROLE_PUSH_BUTTON, "Wrong answer")
                if answers[slot].description == "Wrong answer":
                    wrong_seen = True
                    check(wait_for(lambda: wrong_announcement in announced),
                          f"the wrong answer {before[slot]!r} was not announced: {announced}")
                    labels, answers, _, _ = self.window_parts(app)
                    check([b.name for b in answers] == before, "a wrong answer changed the names")
                    continue
                check(wait_for(lambda: any(kind.endswith("accessible-name")
                                           and data == f"Problems done: {done + 1}"
                                           for kind, _, data in announced)),
                      f"the new score was not announced: {announced}")
                labels, answers, _, _ = self.window_parts(app)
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
                self.questions_from,
                self.folder,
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
        return done

    def tab_order(self, app):
        """Tab: Quit, answers, Restart, Choose, the picture, and round to Quit."""
        labels, answers, buttons, picture = self.window_parts(app)
        check(picture is not None and picture.getState().contains(pyatspi.STATE_FOCUSABLE),
              "the picture takes the focus")
        expected_order = [self.quit] + [b.name for b in answers] + [
            self.restart, self.choose, self.picture, self.quit]

        def focused():
            for node in walk(app):
                if node.getState().contains(pyatspi.STATE_FOCUSED) and node.parent != app:
                    return node.name
            return None

        def tab():
            before = focused()
            key(self.window, "Tab")
            wait_for(lambda: focused() != before, timeout=5)

        # Start from Quit: Tab round until it has the focus.
        for _ in range(10):
            if focused() == self.quit:
                break
            tab()
        order = [focused()]
        for _ in range(len(expected_order) - 1):
            tab()
            order.append(focused())
        check(order == expected_order, f"Tab goes {order}, not {expected_order}")


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    with Session("a11y", args.artefacts) as session:
        session.start_session_bus()
        session.start_x()
        forms = form_facts(args.form_places)
        # The program's folder is the question set, and its name is no markup and no mnemonic.
        folder = copy_program(Path(args.program_folder).resolve(),
                              session.work / "R&D & <b>Bees</b> 100%")
        done = ScreenReader(forms, f"{folder}/").read(session.artefacts / "program.log")
        if failures:
            fail(f"the screen reader's view differs from the window's: {len(failures)} "
                 "failure(s)")
    print(f"a11y: {done} questions answered, a wrong answer among them;"
          " labels, announcements and Tab order agree")
    print("A11y E2E passed")


if __name__ == "__main__":
    run(main)
