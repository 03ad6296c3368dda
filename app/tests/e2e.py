"""End to end: the real program from the build's program folder, on Xvfb with a window manager,
driven with real input events. Every check waits, with a time limit, for what it checks (a window,
a changed picture, red text, the program's end); none sleeps and then concludes. Titles, places and
sizes come from the forms, through orv14_form_places.

    e2e.py <program folder> <artefact folder> <orv14_x11_window tool> <orv14_form_places tool>
"""
import filecmp
import shutil
import subprocess
import sys
import time
from pathlib import Path

from x_session import (Session, act, activate, arguments, bounds_text, copy_program, ended, fail,
                       find_windows, form_facts, net_state_has, outer_bounds, output, pixel, place,
                       poll, red_pixels, run, screenshot, unmapped, wait_framed, wait_gone,
                       wait_window, xdotool)

# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
MENU_BAR = 22
FILE_DIALOG = "Double click a filename to select folder for Question Set"


def menu_open():
    """A menu of the program has popped up."""
    windows = (output("xdotool", "search", "--onlyvisible", "--class", "orv14") or "").split()
    return any("MENU" in (output("xprop", "-id", w, "_NET_WM_WINDOW_TYPE") or "") for w in windows)


def maximized(window):
    return (net_state_has(window, "_NET_WM_STATE_MAXIMIZED_VERT")
            and net_state_has(window, "_NET_WM_STATE_MAXIMIZED_HORZ"))


def iconic(window):
    return "window state: Iconic" in (output("xprop", "-id", window, "WM_STATE") or "")


def click(x, y):
    xdotool("mousemove", x, y, "click", 1)


def answer_question(key, what):
    """Answers the question box that is up with the key (alt+y, alt+n) and waits until it goes."""
    question = wait_window("Confirm") or fail(f"{what}: no question appeared")
    activate(question)
    xdotool("key", key)
    poll(lambda: unmapped(question)) or fail(f"{what}: the question did not go")


class EndToEnd:
    def __init__(self, args, session):
        self.session = session
        self.bin_dir = Path(args.program_folder).resolve()
        self.x11_window = args.x11_window
        forms = form_facts(args.form_places)
        main = "orv14f1"
        self.title = forms[main]["title"]
        self.notice = forms[main]["noticeTitle"]
        self.chooser = forms["ChangeSetDialogF1"]["title"]
        self.how_to_choose = forms["HowToChooseF1"]["title"]
        self.default = place(forms, main)
        self.panel = place(forms, main, "Panel1")
        self.answers = [place(forms, main, f"buAns{k}") for k in range(3)]
        self.quit = place(forms, main, "buQuit")
        self.zel = place(forms, main, "buZELdebug")
        self.prog = session.work / "prog"
        self.ini = self.prog / "orv14ini.txt"

    def start_program(self):
        self.app = self.session.start_program(self.prog)

    def wait_main_window(self):
        self.win = wait_window(self.title, 150) or fail("the main window did not appear")
        wait_framed(self.win)

    def at_first_run_bounds(self):
        self.frame = outer_bounds(self.win)
        return self.frame.bounds == self.default

    def dismiss_notice(self, what):
        """Dismisses the notice that is up and waits until it goes; returns its height."""
        notice = wait_window(self.notice) or fail(f"{what} did not appear")
        height = outer_bounds(notice).client_height
        activate(notice)
        xdotool("key", "Return")
        poll(lambda: unmapped(notice)) or fail(f"{what} did not close")
        return height

    def expect_closed_as(self, state, what):
        """The whole settings file after a close of the first-run window with fitting off: only the
        window's state differs from one close to the next."""
        left, top, width, height = self.default
        expected = "\n".join([
            "[Please Note]", "1=You can run ORV14 with no ini file to rebuild a basic file",
            "[WindowPosnEtc]", f"Left={left}", f"Top={top}", f"Width={width}",
            f"Height={height}", f"WinState={state}", "[Images]", "Stretch=No", "[Questions]",
            f"Where={self.prog}/samples/"])
        if self.ini.read_text().rstrip("\n") != expected:
            subprocess.run(["diff", "-", str(self.ini)], input=expected + "\n", text=True,
                           stdout=sys.stderr)
            fail(f"{what}: the settings file is not as expected")

    def run(self):
        copy_program(self.bin_dir, self.prog)
        shutil.copy(self.bin_dir / "ORV14.hlp", self.prog)
        shutil.copytree(self.bin_dir / "samples", self.prog / "samples")
        (self.session.artefacts / "program.log").write_text("")
        self.session.start_x()
        self.first_run()
        self.closed_maximized()
        self.closed_minimized()
        self.developer_exit()
        print(f"E2E passed; screenshots in {self.session.artefacts}")

    # ---- First run: answers, the Stretch menu, the chooser, the close question ------------------
    def first_run(self):
        self.start_program()
        self.wait_main_window()
        # The outer frame at the form's default bounds (once the window manager has framed it).
        if not poll(self.at_first_run_bounds, 50):
            fail(f"first-run window bounds are {self.frame}, not {bounds_text(*self.default)}")
        frame = self.frame
        screenshot(self.session.artefacts / "main-window.png", frame.bounds)
        self.answer(frame.client_x, frame.client_y)
        self.stretch_menu(frame.client_x, frame.client_y)
        self.choose_samples()
        self.close_no_then_yes(frame.client_x, frame.client_y)
        self.expect_closed_as("wsNormal", "after the first run")

    def answer(self, client_x, client_y):
        """Answers until a wrong click has been seen and three questions are done. A right click
        shows the next picture (the built-in pictures are one colour each, and the last two answers
        never come back at once); a wrong one turns the clicked name red."""
        left, top, width, height = self.panel
        pic_x = client_x + left + width // 2
        pic_y = client_y + MENU_BAR + top + height // 2

        def name_red(k):
            left, top, width, height = self.answers[k]
            return red_pixels(client_x + left, client_y + MENU_BAR + top, width, height) > 0

        wrong_seen, done = False, 0
        for q in range(1, 13):
            before = pixel(pic_x, pic_y)
            outcome = None
            for k, (left, top, width, height) in enumerate(self.answers):
                click(client_x + left + width // 2, client_y + MENU_BAR + top + height // 2)
                outcome = None
                for _ in range(50):
                    if pixel(pic_x, pic_y) != before:
                        outcome = "right"
                        break
                    if name_red(k):
                        outcome = "wrong"
                        break
                    time.sleep(0.1)
                if outcome is None:
                    fail(f"answer {k} of question {q} changed neither the picture nor the colour "
                         "of its name")
                if outcome == "right":
                    done += 1
                    break
                wrong_seen = True
            if outcome != "right":
                fail(f"no answer of question {q} showed the next picture")
            if wrong_seen and done >= 3:
                break
        if not wrong_seen:
            fail("no wrong click happened in twelve questions")

    def stretch_menu(self, client_x, client_y):
        """"Do NOT stretch" shows the long notice, then the short one."""
        activate(self.win)
        click(client_x + 20, client_y + 10)
        poll(menu_open, 50) or fail("the Stretch menu did not open")
        xdotool("key", "Down", "Down", "Return")
        long_height = self.dismiss_notice("the long Stretch notice")
        short_height = self.dismiss_notice("the short Stretch notice")
        if not short_height < long_height:
            fail(f"the short notice came first (heights {long_height}, {short_height})")
        wait_gone(self.notice) or fail("a third notice appeared")

    def choose_samples(self):
        """The sample set, through the chooser and the real file dialog."""
        activate(self.win)
        xdotool("key", "alt+c")
        chooser = wait_window(self.chooser) or fail("the chooser did not open")
        activate(chooser)
        xdotool("key", "Return")
        dialog = wait_window(FILE_DIALOG) or fail("the file dialog did not open")
        wait_window(self.how_to_choose) or fail("the help window did not appear")
        activate(dialog)
        xdotool("type", "--delay", 5, f"{self.prog}/samples/Circle.jpg")
        xdotool("key", "Return")
        wait_gone(self.chooser) or fail("the chooser did not close after a good folder")
        wait_gone(self.how_to_choose) or fail("the help window did not close after a good folder")
        screenshot(self.session.artefacts / "after-answers.png")

    def close_no_then_yes(self, client_x, client_y):
        """No keeps it running and writes nothing (it answers the next click with the question
        again); Yes writes the settings and ends it. Alt+Q is both the Quit button's and the Quit
        menu item's key, so the button is clicked."""
        left, top, width, height = self.quit
        quit_x, quit_y = client_x + left + width // 2, client_y + MENU_BAR + top + height // 2
        click(quit_x, quit_y)
        answer_question("alt+n", "the first close")
        click(quit_x, quit_y)
        wait_window("Confirm") or fail("the program did not go on after No")
        if self.ini.exists():
            fail("No wrote the settings file")
        answer_question("alt+y", "the second close")
        poll(lambda: ended(self.app)) or fail("the program did not end on Yes")

    # ---- Closed maximized: "wsMaximized", the bounds of the last normal close kept --------------
    def closed_maximized(self):
        self.start_program()
        # Fitting off: the long notice alone, before the window is shown.
        self.dismiss_notice("the start-up Stretch notice")
        self.wait_main_window()
        if find_windows(self.notice):
            fail("more than the long notice at start-up")
        act(self.x11_window, self.win, "maximize")
        poll(lambda: maximized(self.win), 50) or fail("the window did not maximize")
        activate(self.win)
        xdotool("key", "alt+q")
        answer_question("alt+y", "the maximized close")
        poll(lambda: ended(self.app)) or fail("the program did not end on Yes when maximized")
        self.expect_closed_as("wsMaximized", "after the maximized close")

    # ---- Opens maximized; closed minimized (from the taskbar): the minimized text ---------------
    def closed_minimized(self):
        self.start_program()
        self.dismiss_notice("the start-up Stretch notice")
        self.wait_main_window()
        poll(lambda: maximized(self.win), 50) or fail("the window did not open maximized")
        act(self.x11_window, self.win, "minimize")
        poll(lambda: iconic(self.win), 50) or fail("the window did not minimize")
        act(self.x11_window, self.win, "close")
        answer_question("alt+y", "the minimized close")
        poll(lambda: ended(self.app)) or fail("the program did not end on Yes when minimized")
        self.expect_closed_as(
            '(Will restart in state "normal"... only that or maximized are allowed by the '
            "application .", "after the minimized close")

    # ---- Developer exit: ends at once, no question, no settings file written --------------------
    def developer_exit(self):
        # The marker is "a" and a scrambled text, relative to the working folder (the program's
        # here). The file still holds the minimized text, which any write would replace with
        # "wsNormal".
        before = self.session.work / "orv14ini.before"
        shutil.copy(self.ini, before)
        (self.prog / "a-orv14-developer.marker").touch()
        self.start_program()
        self.dismiss_notice("the start-up Stretch notice")
        self.wait_main_window()
        # After a minimized close the window opens in the normal state.
        if maximized(self.win):
            fail("the window opened maximized after a minimized close")
        if not poll(self.at_first_run_bounds, 50):
            fail(f"the window did not open at the remembered bounds: {self.frame}")
        activate(self.win)
        # "Exit without ini update" keeps its right edge when its caption widens it.
        left, top, width, height = self.zel
        click(self.frame.client_x + left + width - 20,
              self.frame.client_y + MENU_BAR + top + height // 2)
        asked = False
        for _ in range(100):
            if ended(self.app):
                break
            asked = asked or bool(find_windows("Confirm"))
            time.sleep(0.1)
        if not ended(self.app):
            fail("the developer exit did not end the program")
        if asked:
            fail("the developer exit asked the close question")
        if not filecmp.cmp(self.ini, before, shallow=False):
            fail("the developer exit wrote the settings file")


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "x11_window", "form_places")
    with Session("e2e", args.artefacts) as session:
        EndToEnd(args, session).run()


if __name__ == "__main__":
    run(main)
