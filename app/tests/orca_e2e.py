"""What a player hears from Orca, the screen reader, while playing by keys alone: Xvfb with a window
manager, a session bus of its own with the accessibility bus, speech-dispatcher speaking through
libao's null driver (nothing waits for a sound card), and Orca logging every utterance to its debug
file. This run plays by keys and reads the log.

Orca writes every utterance to its debug file as SPEECH OUTPUT: '...'. Once the window has the
focus, after its title and the focus, the names of the first question must be spoken, and again
the new set's after a change of set through the chooser and the real file dialog; after each
answer key the next utterance must tell the outcome with the names and score lines the window
shows (read here through the accessibility bus); the close question, the Restart question and a
notice must be spoken as they appear. The title and the buttons' names come from the forms, through
orv14_form_places.

    orca_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import fcntl
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from x_session import (Session, Skip, activate, arguments, copy_program, fail, form_facts, poll,
                       run, skip_missing, skip_unless_installed, wait_gone, xdotool)

try:
    import pyatspi

    from atspi_session import (accessible_name, answer_buttons, check, end_program, failures,
                               find_app, fixed_buttons, key, start_program, wait_for, walk,
                               x_window)
except ImportError:
    # Without Debian's bindings the run skips, saying so.
    pyatspi = None

FILE_DIALOG = "Double click a filename to select folder for Question Set"
# The second question set: the program's pictures under other names.
OTHER_SET = {"Ash": "Black", "Birch": "Blue", "Cedar": "Cyan", "Elm": "Green", "Oak": "Magenta",
             "Pine": "Red"}
SPOKEN = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*)'\s*(\{.*\})?$")


class Speech:
    """Orca's utterances, read from its debug file as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.heard = []  # (seconds since midnight, text)

    def _read(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            chunk = f.read()
        # Only whole lines: Orca may be writing the last one.
        whole = chunk[: chunk.rfind(b"\n") + 1]
        self.offset += len(whole)
        for line in whole.decode("utf-8", errors="replace").splitlines():
            m = SPOKEN.match(line)
            if m:
                at = int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3])
                self.heard.append((at, m[4]))

    def mark(self):
        self._read()
        return len(self.heard)

    def wait(self, since, wanted, timeout=20):
        """Waits for an utterance after `since` for which `wanted` holds; returns it or None."""
        end = time.monotonic() + timeout
        while True:
            self._read()
            for at, text in self.heard[since:]:
                if wanted(text):
                    return at, text
            if time.monotonic() > end:
                return None
            time.sleep(0.05)

    def since(self, mark):
        return [text for _, text in self.heard[mark:]]


def window_now(app, fixed):
    """The answer names top to bottom, and the score labels by their first words."""
    labels = {}
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_LABEL and ": " in node.name:
            labels[node.name.split(": ")[0]] = node.name
    return [b.name for b in answer_buttons(app, fixed)], labels


def orca_running():
    """Whether an Orca of this user runs anywhere on the machine."""
    for entry in Path("/proc").iterdir():
        try:
            if (entry.name.isdigit() and (entry / "comm").read_text().strip() == "orca"
                    and entry.stat().st_uid == os.getuid()):
                return True
        except OSError:
            pass  # ended while it was looked at
    return False


def take_the_lock():
    """Orca allows one of itself per user on the whole machine, and its --replace kills the
    others: so runs of this test wait for each other here, and a screen reader the user has running
    is left alone. The lock is this process's own: what it starts does not inherit it."""
    lock = open(Path(tempfile.gettempdir()) / "orv14-orca-e2e.lock", "w")
    end = time.monotonic() + 600
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > end:
                fail("another run of this test held the lock for ten minutes")
            time.sleep(0.5)


def start_speech_and_orca(session):
    """speech-dispatcher and Orca in a home of their own; returns Orca's debug log."""
    work, artefacts = session.work, session.artefacts
    # A home of its own: Orca's first-run settings, libao's choice of driver, speech-dispatcher's.
    home = work / "home"
    config = home / ".config"
    os.environ.update(HOME=str(home), XDG_CONFIG_HOME=str(config),
                      XDG_DATA_HOME=str(home / ".local" / "share"),
                      XDG_RUNTIME_DIR=str(work / "run"))
    for folder in (config / "speech-dispatcher", home / ".local" / "share", work / "run"):
        folder.mkdir(parents=True, exist_ok=True)
    (work / "run").chmod(0o700)
    (home / ".libao").write_text("default_driver=null\n")
    (config / "speech-dispatcher" / "speechd.conf").write_text('AudioOutputMethod "libao"\n')

    # speech-dispatcher started here, so that its process is ours to end; Orca finds it by its
    # address.
    socket = work / "speechd.sock"
    with session.log("speechd.out", "w") as out:
        session.start(["speech-dispatcher", "--run-single", "--timeout", "0",
                       "--communication-method", "unix_socket", "--socket-path", socket,
                       "--config-dir", config / "speech-dispatcher", "--log-dir", artefacts,
                       "--log-level", "2"], stdout=out, stderr=subprocess.STDOUT)
    os.environ["SPEECHD_ADDRESS"] = f"unix_socket:{socket}"
    poll(socket.is_socket) or fail("speech-dispatcher did not start")

    # Orca writes its debug file through Python's buffer, which a file keeps for kilobytes but a
    # terminal empties at each line: so the file is a terminal, that of `script`, which copies
    # each line to the log as it comes.
    orca_log = artefacts / "orca-debug.log"
    session.start(
        ["script", "--quiet", "--flush", "--command",
         f"exec orca --user-prefs '{work / 'orca'}' --debug-file /dev/stdout", orca_log],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Orca itself, the child of `script`, is ended with what the session's processes leave.
    return orca_log


class Player:
    def __init__(self, forms, folder, speech):
        self.title = forms["orv14f1"]["title"]
        self.fixed = fixed_buttons(forms)
        self.quit = accessible_name(forms, "buQuit")
        self.chooser = forms["ChangeSetDialogF1"]["title"]
        self.folder = folder
        self.speech = speech

    def play(self, log):
        if not self.speech.wait(0, lambda t: t == "Screen reader on.", timeout=60):
            fail("Orca did not start")
        # Started as a user would, with nothing set for accessibility: Orca turns it on.
        program = start_program(self.folder, log, accessibility_on=False)
        try:
            self.by_keys(program)
        finally:
            end_program(program)

    def by_keys(self, program):
        speech = self.speech
        window = x_window(self.title)
        # The main window alone: the chooser's help window has buttons too.
        app = self.main_window(find_app("orv14"))
        focus = speech.wait(0, lambda t: t == f"{self.quit} push button.")
        check(focus, "the focus on Quit was not spoken")
        self.question_told(app, 0, focus, "at start-up")

        done = right_first = 0
        wrong_seen = False
        delays = []
        for question in range(8):
            for slot in range(3):
                names, _ = window_now(app, self.fixed)
                if not check(len(names) == 3, f"three answer names, not {names}"):
                    return
                mark = speech.mark()
                pressed = key(window, str(slot + 1))
                said = speech.wait(mark, lambda t: t.startswith("notification "))
                if not check(said is not None,
                             f"nothing was said after the key {slot + 1}: {speech.since(mark)}"):
                    return
                delays.append(said[0] - pressed)
                after, labels = window_now(app, self.fixed)
                if after == names:
                    wrong_seen = True
                    check(said[1] == f"notification Wrong: {names[slot]}.",
                          f"the wrong answer {names[slot]!r} was said as {said[1]!r}")
                    continue
                done += 1
                right_first += slot == 0
                percent = labels.get("Percent right first time", "")
                check(labels.get("Problems done") == f"Problems done: {done}",
                      f"the window shows {labels} after {done} questions")
                value = float(percent.rpartition(" ")[2] or "nan")
                check(abs(value - 100.0 * right_first / done) < 0.1,
                      f"{percent!r} after {right_first} of {done} right first time")
                expected = (f"notification Right: {names[slot]}. Next: {', '.join(after)}."
                            f" Problems done: {done}. {percent}.")
                check(said[1] == expected, f"the right answer was said as {said[1]!r},"
                                           f" the window shows {expected!r}")
                break
            if wrong_seen and done >= 3:
                break
        check(wrong_seen and done >= 3, f"{done} questions and no wrong answer in eight questions")
        print(f"orca: {done} questions by keys; longest wait for the words "
              f"{max(delays):.2f} s after the key")

        # Boxes are spoken as they appear; each is left with the key that leaves the program
        # running.
        for keys, text, leave in [
                ("alt+q", "Sure? Really want to close the application?", "alt+n"),
                ("alt+r", "All this does is set score, \"questions done\", etc, back to zero."
                          " Proceed?", "Escape"),
                ("alt+h", "There should be a help file, ORV14.hlp, in the same folder", "Return")]:
            mark = speech.mark()
            key(window, keys)
            check(speech.wait(mark, lambda t: text in t) is not None,
                  f"{keys} brought no utterance with {text!r}: {speech.since(mark)}")
            subprocess.run(["xdotool", "key", leave], check=True)
            # Back in the main window: Orca names it as it becomes active again.
            check(speech.wait(mark, lambda t: t.startswith(self.title)) is not None
                  and program.poll() is None, f"the program did not go on after {leave}")

        self.change_set(app, window)

        mark = speech.mark()
        key(window, "alt+q")
        speech.wait(mark, lambda t: "Really want to close" in t)
        subprocess.run(["xdotool", "key", "alt+y"], check=True)
        try:
            program.wait(timeout=30)
        except subprocess.TimeoutExpired:
            check(False, "the program did not end on Yes")


    def main_window(self, app):
        def look():
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.name == self.title:
                    return window
            return None
        return wait_for(look) or fail("the main window is not on the accessibility bus")

    def question_told(self, app, mark, after, when):
        """The names of the question on show are spoken, after the utterance `after` if given."""
        names, _ = window_now(app, self.fixed)
        wanted = f"notification Next: {', '.join(names)}."
        told = self.speech.wait(mark, lambda t: t == wanted)
        if check(told is not None, f"{when}, {wanted!r} was not spoken: {self.speech.since(mark)}") \
                and after is not None:
            check(told[0] >= after[0], f"{when}, the names were spoken before {after[1]!r}")
        return names

    def change_set(self, app, window):
        """Another set through the chooser and the file dialog, by keys."""
        before, _ = window_now(app, self.fixed)
        mark = self.speech.mark()
        key(window, "alt+c")
        key(x_window(self.chooser), "Return")
        dialog = x_window(FILE_DIALOG)
        activate(dialog)
        # A name within the folder it opens in, and Orca's echo of its last key awaited: Orca drops
        # events it cannot keep up with, and each key brings a few.
        typed = self.speech.mark()
        xdotool("type", "--delay", 20, "other/Ash.bmp")
        self.speech.wait(typed, lambda t: t == "p ") or fail("Orca did not echo the file name")
        xdotool("key", "Return")
        wait_gone(self.chooser) or fail("the chooser did not close after a good folder")
        names = self.question_told(app, mark, None, "after a change of set")
        check(set(names) <= set(OTHER_SET) and names != before,
              f"after the change of set the window shows {names}")


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    skip_unless_installed("orca", "speech-dispatcher", "script", "dbus-daemon", "Xvfb", "openbox",
                          "xdotool")
    if pyatspi is None:
        skip_missing("python3-pyatspi")
    lock = take_the_lock()
    try:
        with Session("orca", args.artefacts) as session:
            session.start_session_bus()
            session.start_x()
            if poll(lambda: not orca_running(), 50) is None:
                raise Skip("an Orca of this user is running, and it is not ours to replace")
            speech = Speech(start_speech_and_orca(session))
            folder = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
            (folder / "other").mkdir()
            for name, picture in OTHER_SET.items():
                shutil.copy(folder / f"{picture}.bmp", folder / "other" / f"{name}.bmp")
            Player(form_facts(args.form_places), f"{folder}/", speech).play(
                session.artefacts / "program.log")
            if failures:
                fail(f"Orca did not say what the window shows: {len(failures)} failure(s)")
    finally:
        # Held until the session has ended its Orca and speech-dispatcher.
        lock.close()
    print("Orca E2E passed")


if __name__ == "__main__":
    run(main)
