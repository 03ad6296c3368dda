"""The window manager's close requests while a box of the program is open: a real click on the main
window's close box in openbox's title bar (openbox sends WM_DELETE_WINDOW). The main window must
stay, whatever the box; the close question answered No or Cancel, or closed, leaves the program
running with its window, and Yes writes the window's real bounds. Each way of opening the close
question is tried. Titles and places come from the forms, through orv14_form_places.

    close_request_e2e.py <program folder> <artefact folder> <orv14_x11_window tool>
                         <orv14_form_places tool>
"""
import sys
import time
from pathlib import Path

from x_session import (Session, act, activate, arguments, copy_program, ended, fail, form_facts,
                       outer_bounds, place, poll, run, unmapped, viewable, wait_framed,
                       wait_settled, wait_window, xdotool)

# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
MENU_BAR = 22
OPENERS = ("alt+q", "quit-button", "chooser", "close-box")


class CloseRequests:
    def __init__(self, args, session):
        self.session = session
        self.x11_window = args.x11_window
        forms = form_facts(args.form_places)
        self.title = forms["orv14f1"]["title"]
        self.notice = forms["orv14f1"]["noticeTitle"]
        self.chooser = forms["ChangeSetDialogF1"]["title"]
        self.quit = place(forms, "orv14f1", "buQuit")
        (session.artefacts / "program.log").write_text("")
        self.prog = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
        self.ini = self.prog / "orv14ini.txt"
        self.box = None

    def start_program(self):
        self.app = self.session.start_program(self.prog)
        self.win = wait_window(self.title, 150) or fail("the main window did not appear")
        wait_framed(self.win) or fail("the main window was not framed")

    def click_close_box(self):
        """A real click on the close box, the rightmost button of openbox's title bar."""
        frame = outer_bounds(self.win)
        xdotool("mousemove", frame.left + frame.width - frame.ext_top // 2 - 2,
                frame.top + frame.ext_top // 2, "click", 1)

    def close_box_while(self, box_title, what):
        """The box with this title is up; the main window's close box is clicked. Openbox hands the
        click on as WM_DELETE_WINDOW; nothing shows when it is held back, so the window manager is
        given half a second before the window and the box are looked at."""
        box = wait_window(box_title) or fail(f"{what}: the box did not appear")
        self.click_close_box()
        time.sleep(0.5)
        viewable(self.win) or fail(f"{what}: the main window went while the box was open")
        viewable(box) or fail(f"{what}: the box went with the main window's close request")
        if ended(self.app):
            fail(f"{what}: the program ended")
        self.box = box

    def still_running(self, what):
        """The program goes on as it was: the same window, and it asks again when closed."""
        viewable(self.win) or fail(f"{what}: the main window is not on the screen")
        if wait_window(self.title) != self.win:
            fail(f"{what}: the main window was made anew")
        if ended(self.app):
            fail(f"{what}: the program ended")

    def leave_box(self, *keys):
        activate(self.box)
        xdotool("key", *keys)
        poll(lambda: unmapped(self.box)) or fail("the box stayed")

    def leave_chooser(self):
        """The chooser stays, its focus on Quit whole program: Cancel is next."""
        self.box = wait_window(self.chooser) or fail("the chooser went with the question")
        self.leave_box("Tab", "space")

    def open_question(self, opener):
        activate(self.win)
        if opener == "alt+q":
            xdotool("key", "alt+q")
        elif opener == "quit-button":
            frame = outer_bounds(self.win)
            left, top, width, height = self.quit
            xdotool("mousemove", frame.client_x + left + width // 2,
                    frame.client_y + MENU_BAR + top + height // 2, "click", 1)
        elif opener == "chooser":
            xdotool("key", "alt+c")
            chooser = wait_window(self.chooser) or fail("the chooser did not open")
            activate(chooser)
            # Change Question Set has the focus; Quit whole program is next.
            xdotool("key", "Tab", "space")
        else:
            self.click_close_box()

    def expect_bounds_written(self, frame, what):
        lines = self.ini.read_text().splitlines()
        wanted = [f"Left={frame.left}", f"Top={frame.top}", f"Width={frame.width}",
                  f"Height={frame.height}"]
        if not all(line in lines for line in wanted):
            sys.stderr.write(self.ini.read_text())
            fail(f"{what}: the settings file does not hold the window's bounds {frame}")

    def run(self):
        self.session.start_x()
        for n, opener in enumerate(OPENERS, 1):
            self.every_way(n, opener)
        self.other_boxes()
        print("Close request E2E passed")

    def every_way(self, n, opener):
        """Every way of opening the close question."""
        self.ini.unlink(missing_ok=True)
        self.start_program()
        # Somewhere else than where it opened, so that the bounds read at start-up are not the
        # real ones.
        xdotool("windowmove", self.win, 300 + 40 * n, 200 + 20 * n)
        wait_settled(self.win)

        self.open_question(opener)
        self.close_box_while("Confirm", f"{opener}, then the close box")
        self.leave_box("alt+n")
        self.still_running(f"{opener}, No")
        if self.ini.exists():
            fail(f"{opener}: No wrote the settings file")
        if opener == "chooser":
            self.leave_chooser()

        # Cancel, and closing the question's own box, go on as No does.
        self.open_question(opener)
        self.close_box_while("Confirm", f"{opener} again, then the close box")
        if n == 1:
            act(self.x11_window, self.box, "close")
            poll(lambda: unmapped(self.box)) or fail("the close question did not close")
        else:
            self.leave_box("Escape")
        self.still_running(f"{opener}, the question left")
        if opener == "chooser":
            self.leave_chooser()

        self.open_question(opener)
        self.close_box_while("Confirm", f"{opener}, then the close box, then Yes")
        real = outer_bounds(self.win)
        self.leave_box("alt+y")
        poll(lambda: ended(self.app)) or fail(f"{opener}: the program did not end on Yes")
        self.expect_bounds_written(real, f"{opener}, Yes")

    def other_boxes(self):
        """A notice, the Restart question, the chooser."""
        self.ini.unlink(missing_ok=True)
        self.start_program()
        activate(self.win)
        xdotool("key", "alt+h")
        self.close_box_while(self.notice, "the Help notice")
        self.leave_box("Return")
        self.still_running("the notice")
        activate(self.win)
        xdotool("key", "alt+r")
        self.close_box_while("Confirm", "the Restart question")
        self.leave_box("Escape")
        self.still_running("the Restart question")
        activate(self.win)
        xdotool("key", "alt+c")
        self.close_box_while(self.chooser, "the chooser")
        self.leave_box("Tab", "Tab", "space")
        self.still_running("the chooser")
        if self.ini.exists():
            fail("a close request wrote the settings file")
        # The close box alone still asks, and Yes ends the program.
        self.click_close_box()
        self.box = wait_window("Confirm") or fail("the close box did not ask")
        self.leave_box("alt+y")
        poll(lambda: ended(self.app)) or fail("the program did not end on Yes")
        if not self.ini.exists():
            fail("Yes did not write the settings file")


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "x11_window", "form_places")
    with Session("close", args.artefacts) as session:
        CloseRequests(args, session).run()


if __name__ == "__main__":
    run(main)
