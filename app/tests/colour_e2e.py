"""Colours through the real window on Xvfb: a question set of red photos whose embedded profile
(colord's SwappedRedAndGreen.icc) swaps red and green must read green on the screen. A second run
publishes that profile as the screen's (the root window's _ICC_PROFILE, as a desktop's colour
service does): then untagged red photos go to the screen as green and the tagged ones as red, and
once the property is deleted, the next picture is red again.

    colour_e2e.py <program folder> <artefact folder> <orv14_form_places> <orv14_root_property>
"""
import subprocess
import time
from pathlib import Path

from x_session import (Session, arguments, copy_program, fail, form_facts, outer_bounds, pixel,
                       place, poll, run, skip_missing, skip_unless_installed, wait_framed,
                       wait_window, xdotool)

SWAPPED = Path("/usr/share/color/icc/colord/SwappedRedAndGreen.icc")
RED = "rgb(220,30,30)"
MENU_BAR = 22
NAMES = ["Alder", "Birch", "Cedar", "Elm", "Hazel", "Larch", "Maple"]


def with_profile(jpeg, icc):
    """The JPEG with the profile in one APP2 segment right after its start, as cameras write it."""
    body = b"ICC_PROFILE\0" + bytes([1, 1]) + icc
    return jpeg[:2] + b"\xff\xe2" + (len(body) + 2).to_bytes(2, "big") + body + jpeg[2:]


def colour_of(rgb):
    r, g, b = rgb
    if r > 150 and g < 90:
        return "red"
    if g > 150 and r < 90:
        return "green"
    return f"rgb{rgb}"


class Colours:
    def __init__(self, args, session):
        self.session = session
        self.bin_dir = Path(args.program_folder).resolve()
        self.root_property = args.root_property
        forms = form_facts(args.form_places)
        self.title = forms["orv14f1"]["title"]
        self.panel = place(forms, "orv14f1", "Panel1")
        plain = session.work / "plain.jpg"
        subprocess.run(["convert", "-size", "320x200", f"xc:{RED}", "-quality", "95", str(plain)],
                       check=True)
        self.plain = plain.read_bytes()
        self.icc = SWAPPED.read_bytes()

    def question_set(self, name, tagged):
        folder = self.session.work / name
        folder.mkdir()
        picture = with_profile(self.plain, self.icc) if tagged else self.plain
        for n in NAMES:
            (folder / f"{n}.jpg").write_bytes(picture)
        return folder

    def start_on(self, folder):
        prog = self.session.work / f"prog-{folder.name}"
        copy_program(self.bin_dir, prog)
        (prog / "orv14ini.txt").write_text(
            f"[Images]\nStretch=Yes\n[Questions]\nWhere={folder}/\n")
        self.app = self.session.start_program(prog, log=f"{folder.name}.log")
        win = wait_window(self.title, 150) or fail(f"{folder.name}: the main window did not appear")
        wait_framed(win)
        frame = outer_bounds(win)
        left, top, width, height = self.panel
        self.centre = (frame.client_x + left + width // 2,
                       frame.client_y + MENU_BAR + top + height // 2)

    def shown(self):
        found = pixel(*self.centre)
        return colour_of(found) if found else "unreadable"

    def expect(self, colour, what):
        if poll(lambda: self.shown() == colour, 50) is None:
            fail(f"{what}: the picture reads {self.shown()}, not {colour}")

    def stop(self):
        self.app.terminate()
        self.app.wait(timeout=10)

    def answer_until(self, colour, what):
        """Presses 1, 2 and 3 in turn until the next picture reads `colour`: one of them is right,
        and a wrong one leaves the question, and its picture, on show."""
        for key in ("1", "2", "3"):
            xdotool("key", key)
            if poll(lambda: self.shown() == colour, 20):
                return
        fail(f"{what}: after each answer the picture reads {self.shown()}, not {colour}")

    def tagged_without_screen_profile(self):
        self.start_on(self.question_set("tagged", True))
        self.expect("green", "a red photo tagged with SwappedRedAndGreen")
        self.stop()

    def screen_profile(self):
        subprocess.run([self.root_property, "set", "_ICC_PROFILE", str(SWAPPED)], check=True)
        self.start_on(self.question_set("untagged", False))
        self.expect("green", "an untagged red photo on a SwappedRedAndGreen screen")
        subprocess.run([self.root_property, "delete", "_ICC_PROFILE"], check=True)
        # The picture on show stays as it was; the next one is in sRGB again.
        time.sleep(0.5)
        if self.shown() != "green":
            fail(f"the picture on show changed to {self.shown()} when the screen profile went")
        self.answer_until("red", "the next picture once the screen profile was deleted")
        self.stop()

        subprocess.run([self.root_property, "set", "_ICC_PROFILE", str(SWAPPED)], check=True)
        self.start_on(self.question_set("tagged-on-swapped", True))
        self.expect("red", "a photo tagged with the screen's own profile")
        self.stop()


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places", "root_property")
    skip_unless_installed("Xvfb", "openbox", "xdotool", "import", "convert")
    if not SWAPPED.exists():
        skip_missing(f"{SWAPPED} (colord-data)")
    with Session("colour", args.artefacts) as session:
        session.start_x()
        colours = Colours(args, session)
        colours.tagged_without_screen_profile()
        colours.screen_profile()


if __name__ == "__main__":
    run(main)
