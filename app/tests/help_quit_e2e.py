"""A quit while a hostile help page is open or being prepared: the real program on Xvfb with a
window manager, Help pressed twice (the page read and cut down each time), then the close question
answered Yes at once. The process must end within a second of the Yes, whatever the page: a list of
26,000 items (refused by its structure) and a table of 16 x 16 cells each spanning 16 x 16
(shown). Titles come from the forms: the main window's through orv14_form_places, the help
viewer's from its Designer file.

    help_quit_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from x_session import (Session, activate, arguments, copy_program, ended, fail, form_facts, poll,
                       run, unmapped, wait_framed, wait_window, xdotool)

SOURCES = Path(__file__).resolve().parent.parent.parent
PAGES = {
    "26,000 list items": "<ul>" + "<li>x" * 26000,
    "16 x 16 spanned cells":
        "<table>" + ("<tr>" + "<td rowspan=16 colspan=16>cell" * 16) * 16 + "</table>",
}
QUIT_WITHIN_S = 1.0


def viewer_title():
    form = ElementTree.parse(SOURCES / "ui" / "help_viewer.ui")
    title = form.find("./widget/property[@name='windowTitle']/string")
    if title is None:
        fail("the help viewer's form has no title")
    return title.text


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    title = form_facts(args.form_places)["orv14f1"]["title"]
    viewer = viewer_title()
    with Session("help-quit", args.artefacts) as session:
        session.start_x()
        prog = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
        for what, page in PAGES.items():
            (prog / "ORV14.hlp").write_text(page)
            app = session.start_program(prog)
            win = wait_window(title, 150) or fail(f"{what}: the main window did not appear")
            wait_framed(win) or fail(f"{what}: the main window was not framed")
            activate(win)
            xdotool("key", "alt+h")
            help_window = wait_window(viewer) or fail(f"{what}: the help viewer did not appear")
            activate(win)
            xdotool("key", "alt+h")
            activate(win)
            xdotool("key", "alt+q")
            question = wait_window("Confirm") or fail(f"{what}: the close question did not appear")
            activate(question)
            xdotool("key", "alt+y")
            yes = time.monotonic()
            while not ended(app) and time.monotonic() - yes < 30:
                time.sleep(0.01)
            took = time.monotonic() - yes
            if not ended(app):
                fail(f"{what}: the program was still running 30 s after Yes")
            if took > QUIT_WITHIN_S:
                fail(f"{what}: the program ended {took:.2f} s after Yes (at most {QUIT_WITHIN_S})")
            if app.returncode != 0:
                fail(f"{what}: the program ended with status {app.returncode}")
            poll(lambda: unmapped(help_window), 10)
            print(f"{what}: ended {took:.2f} s after Yes")
    print("Help quit E2E passed")


if __name__ == "__main__":
    run(main)
