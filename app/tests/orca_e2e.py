"""Plays the running program by keys alone while Orca runs, and checks what Orca said.

Orca writes every utterance to its debug file as SPEECH OUTPUT: '...'. After each answer key the
next utterance must tell the outcome with the names and score lines the window shows (read here
through the accessibility bus); the close question, the Restart question and a notice must be
spoken as they appear.
"""
import argparse
import re
import subprocess
import sys
import time

import pyatspi

from atspi_session import (TITLE, answer_buttons, check, end_program, failures, find_app, key,
                           start_program, walk, x_window)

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


def window_now(app):
    """The answer names top to bottom, and the score labels by their first words."""
    labels = {}
    for node in walk(app):
        if node.getRole() == pyatspi.ROLE_LABEL and ": " in node.name:
            labels[node.name.split(": ")[0]] = node.name
    return [b.name for b in answer_buttons(app)], labels


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--orca-log", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    speech = Speech(args.orca_log)
    if not speech.wait(0, lambda t: t == "Screen reader on.", timeout=60):
        sys.exit("Orca did not start")

    # Started as a user would, with nothing set for accessibility: Orca turns it on.
    program = start_program(args.folder, args.log, accessibility_on=False)
    try:
        play(args, speech, program)
    finally:
        end_program(program)
    if failures:
        sys.exit(f"{len(failures)} failure(s)")


def play(args, speech, program):
    window = x_window()
    app = find_app("orv14")
    check(speech.wait(0, lambda t: t == "Quit push button."), "the focus on Quit was not spoken")

    done = right_first = 0
    wrong_seen = False
    delays = []
    for question in range(8):
        for slot in range(3):
            names, _ = window_now(app)
            if not check(len(names) == 3, f"three answer names, not {names}"):
                return
            mark = speech.mark()
            pressed = key(window, str(slot + 1))
            said = speech.wait(mark, lambda t: t.startswith("notification "))
            if not check(said is not None,
                         f"nothing was said after the key {slot + 1}: {speech.since(mark)}"):
                return
            delays.append(said[0] - pressed)
            after, labels = window_now(app)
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

    # Boxes are spoken as they appear; each is left with the key that leaves the program running.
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
        check(speech.wait(mark, lambda t: t.startswith(TITLE)) is not None
              and program.poll() is None, f"the program did not go on after {leave}")

    mark = speech.mark()
    key(window, "alt+q")
    speech.wait(mark, lambda t: "Really want to close" in t)
    subprocess.run(["xdotool", "key", "alt+y"], check=True)
    try:
        program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        check(False, "the program did not end on Yes")


if __name__ == "__main__":
    main()
