"""The saved window bounds on a real X server with a window manager, as a table of saved bounds and
start state: the frame's bounds are measured on the screen and compared with what the next close
writes. The title and the default bounds come from the forms, through orv14_form_places.

    bounds_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import shutil
from pathlib import Path

from x_session import (Session, arguments, bounds_text, copy_program, ended, fail, form_facts,
                       is_maximized, place, poll, run, viewable, wait_bounds, wait_framed,
                       wait_settled, wait_window, xdotool)

SCREEN = (1280, 1024)
WINDOW_LINES = ("Left", "Top", "Width", "Height", "WinState")


def lines_of(left, top, width, height, state):
    return [f"Left={left}", f"Top={top}", f"Width={width}", f"Height={height}",
            f"WinState={state}"]


def peak_kib(process):
    with open(f"/proc/{process.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    fail(f"no VmHWM for process {process.pid}")


class Bounds:
    def __init__(self, args, session):
        self.session = session
        self.bin_dir = Path(args.program_folder).resolve()
        forms = form_facts(args.form_places)
        self.title = forms["orv14f1"]["title"]
        self.notice = forms["orv14f1"]["noticeTitle"]
        self.default = place(forms, "orv14f1")
        self.screen = bounds_text(0, 0, *SCREEN)
        self.prog = session.work / "prog"
        self.ini = self.prog / "orv14ini.txt"
        self.row = ""

    def fresh_program(self):
        """A program folder of its own for each run, with the built-in set as its questions."""
        shutil.rmtree(self.prog, ignore_errors=True)
        copy_program(self.bin_dir, self.prog)

    def start_with(self, left, top, width, height, state):
        """Starts the program on settings of these bounds and state."""
        self.fresh_program()
        self.ini.write_text(f"[WindowPosnEtc]\nLeft={left}\nTop={top}\nWidth={width}\n"
                            f"Height={height}\nWinState={state}\n")
        self.app = self.session.start_program(self.prog)
        self.win = wait_window(self.title, 150) or fail(f"{self.row}: the main window did not "
                                                        "appear")
        if not wait_framed(self.win):
            fail(f"{self.row}: the window manager did not frame the window")

    def written(self):
        return [line for line in self.ini.read_text().splitlines()
                if line.split("=")[0] in WINDOW_LINES]

    def close_with_yes(self):
        """Answers the close question with Yes and waits for the end; returns the window's lines
        written then."""
        xdotool("windowactivate", "--sync", self.win, "key", "alt+q")
        question = wait_window("Confirm") or fail(f"{self.row}: the close question did not "
                                                  "appear")
        xdotool("windowactivate", "--sync", question, "key", "alt+y")
        if not poll(lambda: ended(self.app)):
            fail(f"{self.row}: the program did not end on Yes")
        return self.written()

    def run(self):
        self.session.start_x(f"{SCREEN[0]}x{SCREEN[1]}x24")
        self.normal_rows()
        self.maximized_then_restored()
        self.closed_maximized()
        self.boxes()
        print("Bounds E2E passed")

    def normal_rows(self):
        """Rows where the saved bounds are applied or corrected and the window opens in the normal
        state: name, saved left, top, width, height, the frame's bounds expected (None: the least
        size)."""
        left, top, width, height = self.default
        rows = [
            ("as_read", 100, 120, 500, 600, "100,120 500x600"),
            ("defaults", left, top, width, height, bounds_text(left, top, width, height)),
            ("zero_size", left, top, 0, 0, None),
            ("negative_size", left, top, -5, -5, None),
            ("far_larger_than_the_screen", left, top, 100000, 100000, self.screen),
            ("largest_values", *[2147483647] * 4, self.screen),
            ("far_left_and_too_large", -5000, 100, 3000, 2000, self.screen),
            ("far_left_keeps_its_top", -5000, 300, 440, 580, "0,300 440x580"),
            ("far_right_and_above", 5000, -3000, 440, 580, "840,0 440x580"),
        ]
        peak = {}
        for self.row, *saved, expected in rows:
            self.start_with(*saved, "wsNormal")
            if expected is None:
                settled, frame = wait_settled(self.win)
                if not settled:
                    fail(f"{self.row}: the window does not settle")
                if not viewable(self.win):
                    fail(f"{self.row}: the window is not on show")
                # The least size still shows the title bar and the whole menu bar.
                if not (120 <= frame.width < width and frame.ext_top < frame.height < 200):
                    fail(f"{self.row}: the least size is {frame}")
                if (frame.left, frame.top) != tuple(saved[:2]):
                    fail(f"{self.row}: a small window moved to {frame}")
            else:
                there, frame = wait_bounds(self.win, expected)
                if not there:
                    fail(f"{self.row}: the frame is at {frame}, not {expected}")
            peak[self.row] = peak_kib(self.app)
            written = self.close_with_yes()
            if written != lines_of(*frame.bounds, "wsNormal"):
                fail(f"{self.row}: frame {frame}, but the close wrote: {' '.join(written)}")
            print(f"bounds: {self.row}: saved {bounds_text(*saved)} -> frame {frame}, written "
                  f"back; peak {peak[self.row]} KiB", flush=True)
        # A window the size of the screen needs no more memory than an ordinary one, whatever was
        # saved.
        for row in ("far_larger_than_the_screen", "largest_values"):
            if peak[row] > peak["as_read"] * 3 // 2:
                fail(f"{row}: peak memory {peak[row]} KiB against {peak['as_read']} KiB for an "
                     "ordinary window")

    def maximized_then_restored(self):
        """A maximized start, run after run: it fills the screen, a restore gives exactly the saved
        bounds, and the close after it writes them back unchanged."""
        self.row = "maximized_then_restored"
        saved = (100, 120, 500, 600)
        for n in (1, 2, 3):
            self.start_with(*saved, "wsMaximized")
            there, frame = wait_bounds(self.win, self.screen)
            if not there:
                fail(f"{self.row} run {n}: maximized at {frame}")
            if not is_maximized(self.win):
                fail(f"{self.row} run {n}: not maximized")
            # The user double-clicks the title bar.
            xdotool("mousemove", frame.left + frame.width // 2, frame.top + frame.ext_top // 2,
                    "click", "--repeat", 2, "--delay", 80, 1)
            if not poll(lambda: not is_maximized(self.win), 50):
                fail(f"{self.row} run {n}: a double click on the title bar did not restore")
            there, frame = wait_bounds(self.win, "100,120 500x600")
            if not there:
                fail(f"{self.row} run {n}: restored to {frame}, not 100,120 500x600")
            written = self.close_with_yes()
            if written != lines_of(100, 120, 500, 600, "wsNormal"):
                fail(f"{self.row} run {n}: the close wrote {' '.join(written)}")
            saved = tuple(line.split("=", 1)[1] for line in written[:4])
            print(f"bounds: {self.row} run {n}: maximized over {self.screen}, restored to "
                  "100,120 500x600, written back", flush=True)

    def closed_maximized(self):
        """Closed while maximized: the bounds stay as they were saved."""
        self.row = "closed_maximized"
        self.start_with(100, 120, 500, 600, "wsMaximized")
        there, frame = wait_bounds(self.win, self.screen)
        if not there:
            fail(f"{self.row}: maximized at {frame}")
        written = self.close_with_yes()
        if written != lines_of(100, 120, 500, 600, "wsMaximized"):
            fail(f"{self.row}: the close wrote {' '.join(written)}")
        print(f"bounds: {self.row}: the bounds stay, WinState=wsMaximized", flush=True)

    def boxes(self):
        """A notice is centred on the screen, frame included, once it has its final size; the close
        question keeps its corner at 200,200."""
        self.row = "boxes"
        self.fresh_program()
        self.ini.write_text("[Images]\nStretch=Perhaps\n")
        self.app = self.session.start_program(self.prog)
        notice = wait_window(self.notice, 150) or fail(f"{self.row}: the settings notice did not "
                                                       "appear")
        wait_framed(notice) or fail(f"{self.row}: the notice was not framed")
        settled, frame = wait_settled(notice)
        if not settled:
            fail(f"{self.row}: the notice does not settle")
        dx = frame.left + frame.width // 2 - SCREEN[0] // 2
        dy = frame.top + frame.height // 2 - SCREEN[1] // 2
        if abs(dx) > 1 or abs(dy) > 1:
            fail(f"{self.row}: the notice's frame {frame} is off the centre by {dx},{dy}")
        print(f"bounds: {self.row}: notice frame {frame}, centred", flush=True)
        xdotool("windowactivate", "--sync", notice, "key", "Return")
        self.win = wait_window(self.title, 150) or fail(f"{self.row}: the main window did not "
                                                        "appear")
        xdotool("windowactivate", "--sync", self.win, "key", "alt+q")
        question = wait_window("Confirm") or fail(f"{self.row}: the close question did not "
                                                  "appear")
        wait_framed(question) or fail(f"{self.row}: the question was not framed")
        settled, frame = wait_settled(question)
        if not settled:
            fail(f"{self.row}: the question does not settle")
        if (frame.left, frame.top) != (200, 200):
            fail(f"{self.row}: the question's frame is at {frame}")
        print(f"bounds: {self.row}: question frame {frame}", flush=True)
        xdotool("windowactivate", "--sync", question, "key", "alt+y")
        poll(lambda: ended(self.app))


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    with Session("bounds", args.artefacts) as session:
        Bounds(args, session).run()


if __name__ == "__main__":
    run(main)
