"""The program on a real Wayland compositor, weston's headless backend with Xwayland: started as a
user starts it (through Xwayland), started natively (QT_QPA_PLATFORM=wayland), and started with
DISPLAY naming no running X server (natively, as a plain Qt program goes on). Each start plays,
shows every box and the chooser, answers the close question No and then Yes, and the settings file
is compared whole after the close: natively the saved Left and Top are written back as they were
read, since a Wayland client is never told where its window is.

The program is played through the accessibility bus, which reaches a Wayland client as it reaches
any: the compositor gives no input devices, so buttons and menu items are pressed through their
accessible actions, as assistive tools press them. The title, the default size and the controls'
names come from the forms, through orv14_form_places.

    wayland_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import contextlib
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from x_session import (Failure, Session, arguments, copy_program, fail, form_facts, output, poll,
                       run, skip_missing, skip_unless_installed)

try:
    import pyatspi
    from gi.repository import GLib

    from atspi_session import (accessible_name, answer_buttons, end_program, find_app,
                               fixed_buttons, pump, start_program, wait_for, walk, x_window)
except ImportError:
    # Without Debian's bindings the run skips, saying so.
    pyatspi = None


def expect(find, what, timeout=30):
    """What `find` gives once it gives something; the run fails if it never does."""
    return wait_for(find, timeout) or fail(f"{what} did not appear")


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


def named(name):
    return lambda window: window.name == name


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


def box_button(app, text, button):
    box = expect(top_window(app, holds_text(text)), f"the box with {text!r}")
    press(expect(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, button), f"{button} in it"))
    expect(lambda: not showing(box) or not top_window(app, holds_text(text))(),
           f"the box with {text!r} going")


@contextlib.contextmanager
def environment(**changes):
    """The environment with these variables set (None: unset), as it was again afterwards."""
    def put(values):
        for name, value in values.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
    before = {name: os.environ.get(name) for name in changes}
    put(changes)
    try:
        yield
    finally:
        put(before)


class Player:
    def __init__(self, forms, folder, log):
        self.title = forms["orv14f1"]["title"]
        self.fixed = fixed_buttons(forms)
        self.quit, self.restart, self.choose = (
            accessible_name(forms, c) for c in ("buQuit", "buRestart", "buChoose"))
        self.chooser = forms["ChangeSetDialogF1"]["title"]
        self.cancel = accessible_name(forms, "buCancel", "ChangeSetDialogF1")
        self.folder = folder
        self.log = log

    def answers(self, main):
        # A Wayland client is not told where its window is: places within the window are what it
        # knows.
        return answer_buttons(main, self.fixed, pyatspi.WINDOW_COORDS)

    def start(self, through_xwayland):
        """Plays a start; returns what the program wrote to its log meanwhile."""
        begun = self.log.stat().st_size
        program = start_program(self.folder, self.log, log_mode="a")
        try:
            if through_xwayland:
                # Through Xwayland, the window is an X11 window there.
                x_window(self.title)
            self.play(program)
        finally:
            end_program(program)
        with open(self.log, "rb") as log:
            log.seek(begun)
            return log.read().decode(errors="replace")

    def play(self, program):
        app = find_app("orv14", program=program)
        main = expect(top_window(app, named(self.title)), "the main window")
        done = 0
        for _ in range(12):
            for slot in range(3):
                buttons = self.answers(main)
                before = [b.name for b in buttons]
                press(buttons[slot])
                # A wrong answer marks its button; a right one brings other names.
                expect(lambda: buttons[slot].description == "Wrong answer"
                       or [b.name for b in self.answers(main)] != before, "an answer's outcome")
                if [b.name for b in self.answers(main)] != before:
                    done += 1
                    break
            if done == 3:
                break
        labels = {n.name for n in walk(main) if n.getRole() == pyatspi.ROLE_LABEL}
        if "Problems done: 3" not in labels:
            fail(f"after three answers the window shows {sorted(labels)}")

        press(control(main, pyatspi.ROLE_PUSH_BUTTON, self.restart))
        box_button(app, "back to zero", "Cancel")
        press(control(main, pyatspi.ROLE_PUSH_BUTTON, self.choose))
        chooser = expect(top_window(app, named(self.chooser)), "the chooser")
        press(expect(lambda: control(chooser, pyatspi.ROLE_PUSH_BUTTON, self.cancel),
                     "its Cancel"))
        expect(lambda: not top_window(app, named(self.chooser))(), "the chooser going")
        help_item = expect(lambda: next((n for n in walk(main) if n.name == "Help"
                                         and n.getRole() == pyatspi.ROLE_MENU_ITEM), None),
                           "the Help menu item")
        press(help_item)
        box_button(app, "There should be a help file", "OK")

        press(control(main, pyatspi.ROLE_PUSH_BUTTON, self.quit))
        box_button(app, "Really want to close", "No")
        pump(0.5)
        if program.poll() is not None or not showing(main):
            fail("No did not leave the program running with its window")
        press(control(main, pyatspi.ROLE_PUSH_BUTTON, self.quit))
        box = expect(top_window(app, holds_text("Really want to close")), "the close question")
        press(expect(lambda: control(box, pyatspi.ROLE_PUSH_BUTTON, "Yes"), "Yes"))
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fail("the program did not end on Yes")
        print(f"wayland: {done} questions answered, every box shown, No and Yes to the close",
              flush=True)


def dead_display():
    """A display name that no X server answers on: no lock, no socket in /tmp and none in the
    abstract namespace, where X servers listen too."""
    sockets = Path("/proc/net/unix").read_text()
    for n in range(90, 400):
        if (not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists()
                and f"@/tmp/.X11-unix/X{n}\n" not in sockets):
            return f":{n}"
    fail("every display number from :90 to :399 is taken")


def start_weston(session):
    """weston's headless compositor with Xwayland; returns Xwayland's display."""
    run_dir = session.work / "run"
    run_dir.mkdir(mode=0o700)
    os.environ.update(XDG_RUNTIME_DIR=str(run_dir), XDG_SESSION_TYPE="wayland")
    log = session.artefacts / "weston.log"
    with session.log("weston.log", "w") as out:
        session.start(["weston", "--backend=headless-backend.so", "--socket=orv14",
                       "--width=1280", "--height=1024", "--use-pixman", "--idle-time=0",
                       "--xwayland"], stdout=out, stderr=subprocess.STDOUT)

    def listening():
        found = re.search(r"xserver listening on display (:\d+)", log.read_text(errors="replace"))
        return found and (run_dir / "orv14").is_socket() and found.group(1)
    xdisplay = poll(listening) or fail("weston did not start")
    os.environ["WAYLAND_DISPLAY"] = "orv14"
    return xdisplay


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    skip_unless_installed("weston", "Xwayland", "xdotool", "dbus-daemon")
    if pyatspi is None:
        skip_missing("python3-pyatspi")
    plugins = (output("/usr/lib/qt6/bin/qtpaths6", "--query", "QT_INSTALL_PLUGINS")
               or "/usr/lib/x86_64-linux-gnu/qt6/plugins").strip()
    if not list(Path(plugins, "platforms").glob("libqwayland*.so")):
        skip_missing("Qt's Wayland platform (qt6-wayland)")

    with Session("wayland", args.artefacts) as session:
        # Nothing of this run reaches a display it did not start.
        os.environ.pop("DISPLAY", None)
        session.start_session_bus()
        (session.artefacts / "program.log").write_text("")
        xdisplay = start_weston(session)
        forms = form_facts(args.form_places)
        _, _, width, height = forms["orv14f1"]["bounds"]
        prog = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
        ini = prog / "orv14ini.txt"
        player = Player(forms, f"{prog}/", session.artefacts / "program.log")

        def settings(left, top):
            return "".join(f"{line}\n" for line in [
                "[Please Note]", "1=You can run ORV14 with no ini file to rebuild a basic file",
                "[WindowPosnEtc]", f"Left={left}", f"Top={top}", f"Width={width}",
                f"Height={height}", "WinState=wsNormal", "[Images]", "Stretch=Yes",
                "[Questions]", f"Where={prog}/"])

        # As a user starts it on a Wayland desktop: through Xwayland, where it can place its
        # window; natively, where Left and Top cannot be known and are written back as read.
        # A DISPLAY left from an ended X session must not keep the program from starting: it
        # tries X first, as it does wherever DISPLAY is set, and goes on to the compositor.
        dead = dead_display()
        unchosen = {"QT_QPA_PLATFORM": None}
        for what, left, top, changes, through, kept, tried_x in [
                ("through Xwayland", 333, 222, {"DISPLAY": xdisplay, **unchosen}, True,
                 "after-xwayland.txt", False),
                ("natively", 1234, -56, {"QT_QPA_PLATFORM": "wayland"}, False, "after-native.txt",
                 False),
                ("with no X server at DISPLAY", 1234, -56, {"DISPLAY": dead, **unchosen}, False,
                 "after-no-x-server.txt", True)]:
            ini.write_text(settings(left, top))
            try:
                with environment(**changes):
                    logged = player.start(through_xwayland=through)
            except Failure as e:
                fail(f"the start {what}: the program did not play and close as on X11: {e}")
            if tried_x and f"could not connect to display {dead}" not in logged:
                fail(f"the start {what}: the program did not try X at {dead} first: {logged!r}")
            shutil.copy(ini, session.artefacts / kept)
            if ini.read_text() != settings(left, top):
                subprocess.run(["diff", "-", str(ini)], input=settings(left, top), text=True,
                               stdout=sys.stderr)
                fail(f"{what}: the settings file differs")
    print("Wayland E2E passed")


if __name__ == "__main__":
    run(main)
