"""Practise Misses on the real window: Xvfb with a window manager, played by keys alone. The run
turns the mode on from the menu (Alt+P, then M), misses a name on purpose, answers every other
question right at the first key, and looks for the missed name's picture among the next few
questions; three times, so that an even draw, which brings a name back that soon about one time
in five, would hardly pass.

The question set is twenty pictures of one colour each, made here, so that the picture on show
says which name is right. What the window offers and says is read as a screen reader reads it,
through the accessibility bus (a session bus of the run's own); the picture is read from the
screen.

    practise_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import struct
from pathlib import Path

import pyatspi

from atspi_session import (answer_buttons, end_program, find_app, fixed_buttons, pump,
                           start_program, wait_for, walk, x_window)
from x_session import (Session, activate, arguments, copy_program, fail, form_facts, outer_bounds, pixel,
                       place, run, screenshot, xdotool)

# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
MENU_BAR = 22
LEVELS = (30, 110, 190, 250)
COLOURS = [(r, g, b) for r in LEVELS for g in LEVELS for b in LEVELS][1:21]
NAMES = [f"Shade {k + 1:02d}" for k in range(len(COLOURS))]
# A missed name comes back this many questions after it at the latest, when each of the others
# is answered right at the first key.
FEW = 6
MISSES = 3


def write_bmp(path, colour, width=64, height=48):
    """A Windows bitmap of one colour, 24 bits a pixel."""
    r, g, b = colour
    row = bytes([b, g, r]) * width
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + pixels)


class Practice:
    def __init__(self, forms, prog, set_folder):
        self.prog = prog
        self.set_folder = set_folder
        self.title = forms["orv14f1"]["title"]
        self.fixed = fixed_buttons(forms)
        self.panel = place(forms, "orv14f1", "Panel1")
        self.announced = []

    # ---- Reading the window ---------------------------------------------------------------------
    def shown(self):
        """The name whose picture is on show, or None while none of the set's is."""
        colour = pixel(self.pic_x, self.pic_y)
        if colour is None:
            return None
        for name, wanted in zip(NAMES, COLOURS):
            if all(abs(a - b) <= 12 for a, b in zip(colour, wanted)):
                return name
        return None

    def offered(self):
        return [b.name for b in answer_buttons(self.app, self.fixed)]

    def question(self):
        """(name on show, names offered) once they belong together."""
        def look():
            name, names = self.shown(), self.offered()
            return (name, names) if name in names and len(names) == 3 else None
        return wait_for(look) or fail(f"no question of the set on show: {self.shown()}, "
                                      f"{self.offered()}")

    def key(self, name):
        """A real key press, into the window that has the keyboard."""
        xdotool("key", name)

    # ---- Playing --------------------------------------------------------------------------------
    def answer(self, miss):
        """Answers the question on show, right at the first key or after a wrong one; returns the
        name it was about."""
        name, names = self.question()
        right = names.index(name)
        if miss:
            wrong = (right + 1) % 3
            self.key(str(wrong + 1))
            buttons = answer_buttons(self.app, self.fixed)
            wait_for(lambda: buttons[wrong].description == "Wrong answer") or fail(
                f"the wrong key {wrong + 1} did not mark {names[wrong]!r} wrong")
        self.key(str(right + 1))
        wait_for(lambda: self.shown() not in (None, name)) or fail(
            f"the right key {right + 1} for {name!r} did not bring the next picture")
        return name

    def turn_on(self):
        items = [n for n in walk(self.app) if n.name == "Practise Misses"]
        if len(items) != 1 or items[0].getRole() != pyatspi.ROLE_MENU_ITEM:
            fail(f"no menu item read as 'Practise Misses': {[n.getRoleName() for n in items]}")
        item = items[0]
        if item.getState().contains(pyatspi.STATE_CHECKED):
            fail("Practise Misses is on at the start")
        self.key("alt+p")
        wait_for(lambda: item.getState().contains(pyatspi.STATE_SHOWING)) or fail(
            "Alt+P did not open the Practise menu")
        xdotool("key", "m")
        wait_for(lambda: item.getState().contains(pyatspi.STATE_CHECKED)) or fail(
            "M did not check Practise Misses")
        wait_for(lambda: "Practise Misses on" in self.announced) or fail(
            f"turning it on was not announced: {self.announced}")

    def play(self, log):
        def on_event(event):
            self.announced.append(event.source.name)

        pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name")
        pump(0.2)
        program = start_program(self.prog, log)
        try:
            self.window = x_window(self.title)
            self.app = find_app("orv14")
            frame = outer_bounds(self.window)
            left, top, width, height = self.panel
            self.pic_x = frame.client_x + left + width // 2
            self.pic_y = frame.client_y + MENU_BAR + top + height // 2
            activate(self.window)
            self.turn_on()
            backs = []
            self.answer(miss=False)
            for attempt in range(MISSES):
                missed = self.answer(miss=True)
                back = None
                for q in range(1, FEW + 1):
                    if self.question()[0] == missed and back is None:
                        back = q
                        screenshot(self.artefacts / f"back-{attempt + 1}.png", frame.bounds)
                    self.answer(miss=False)
                if back is None:
                    fail(f"{missed!r}, missed, did not come back within {FEW} questions")
                backs.append((missed, back))
            return backs
        finally:
            end_program(program)


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    with Session("practise", args.artefacts) as session:
        session.start_session_bus()
        session.start_x()
        forms = form_facts(args.form_places)
        prog = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
        set_folder = session.work / "shades"
        set_folder.mkdir()
        for name, colour in zip(NAMES, COLOURS):
            write_bmp(set_folder / f"{name}.bmp", colour)
        (prog / "orv14ini.txt").write_text(f"[Questions]\nWhere={set_folder}/\n")
        practice = Practice(forms, prog, set_folder)
        practice.artefacts = session.artefacts
        backs = practice.play(session.artefacts / "program.log")
        # The first picture (a bitmap here) is decoded on a worker before Qt is set up; were that
        # worker taken for Qt's main thread, events would go astray.
        if "not created in the main() thread" in (session.artefacts / "program.log").read_text():
            fail("Qt took the first picture's worker for its main thread")
    print("practise: missed and back after " + ", ".join(f"{n} {q}" for n, q in backs))
    print("Practise E2E passed")


if __name__ == "__main__":
    run(main)
