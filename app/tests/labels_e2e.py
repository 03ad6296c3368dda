"""The caption "Questions from:" and the folder beside it, on the real window on Xvfb with a window
manager, at 1x and at 2x (QT_SCALE_FACTOR=2): with a folder path of 300 characters the caption
must be on the screen whole, pixel for pixel as it is beside a short folder, and the folder's text
must start after it, a blank column or more between them, and run to the folder label's end.

The two labels' places on the screen come from the accessibility bus; their pixels from
screenshots of the root window.

    labels_e2e.py <program folder> <artefact folder> <orv14_form_places tool>
"""
import os
import shutil
from pathlib import Path

from x_session import (Session, arguments, copy_program, fail, form_facts, outer_bounds, poll, run,
                       screen_pixels, screenshot, skip_missing, skip_unless_installed,
                       wait_settled)

try:
    import pyatspi

    from atspi_session import end_program, find_app, start_program, wait_for, walk, x_window
except ImportError:
    # Without Debian's bindings the run skips, saying so.
    pyatspi = None

FOLDER_LENGTH = 300
# Darker than the window's face: the text's ink, its smoothed edges included.
INK = 600


def long_folder(prog):
    """A folder of the program's pictures whose path, with its trailing separator, has
    FOLDER_LENGTH characters."""
    folder = prog
    while len(str(folder)) + 1 < FOLDER_LENGTH - 40:
        folder = folder / f"Holiday-Photos-of-{len(str(folder)):03d}-and-more-from-that-summer"
    folder = folder / ("y" * (FOLDER_LENGTH - len(str(folder)) - 2))
    folder.mkdir(parents=True)
    for picture in prog.glob("*.bmp"):
        shutil.copy(picture, folder)
    if len(f"{folder}/") != FOLDER_LENGTH:
        fail(f"the folder has {len(f'{folder}/')} characters")
    return folder


class Row:
    """The row of the two labels as the screen shows it: the pixels of the caption's rectangle and
    the columns of ink from the caption's left to the folder label's right."""

    def __init__(self, caption, data):
        self.caption, self.data = caption, data
        left, top, width, height = caption
        span = data[0] + data[2] - left
        pixels = screen_pixels(left, top, span, height)
        if len(pixels) != span * height:
            fail("the screen could not be read")
        self.caption_pixels = [pixels[y * span + x] for y in range(height) for x in range(width)]
        self.ink = [x + left for x in range(span)
                    if any(sum(pixels[y * span + x]) < INK for y in range(height))]

    def same_as(self, other):
        return self.caption_pixels == other.caption_pixels


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x, box.y, box.width, box.height)


def row_on_screen(title, caption, folder_text):
    """The row once the window shows it and it is still."""
    window = x_window(title)
    app = find_app("orv14")

    def labels():
        found = {}
        for node in walk(app):
            if node.getRole() == pyatspi.ROLE_FRAME and node.name == title:
                found[title] = extents(node)
            elif node.getRole() == pyatspi.ROLE_LABEL and node.name in (caption, folder_text):
                found[node.name] = extents(node)
        return found if len(found) == 3 else None

    # The window is placed and its frame settled after it first shows: its places are read once
    # it stands still, and the row is taken only if it stood still meanwhile.
    for _ in range(3):
        settled, frame = wait_settled(window)
        places = wait_for(labels, 30) or fail(f"the labels {caption!r} and the folder are not shown")
        # The bus tells places in the program's own pixels, which a scale factor makes larger on
        # the screen: they are taken from the window's corner, as many times as the window is
        # larger.
        wx, wy, ww, _ = places.pop(title)
        ratio = frame.client_width / ww
        places = {name: (frame.client_x + round((x - wx) * ratio),
                         frame.client_y + round((y - wy) * ratio), round(w * ratio),
                         round(h * ratio))
                  for name, (x, y, w, h) in places.items()}
        rows = [None]

        def still():
            # Drawn, and the same twice running.
            rows.append(Row(places[caption], places[folder_text]))
            return (rows[-2] is not None and rows[-1].ink and rows[-1].same_as(rows[-2])
                    and rows[-1].ink == rows[-2].ink)
        if settled and poll(still, 50) and str(outer_bounds(window)) == str(frame):
            return rows[-1]
    fail("the window did not stand still, or its row was not drawn")


def check_scale(session, setup, scale, short, long):
    """Starts the program beside the short folder and then the long one, at this scale."""
    rows = {}
    for name, folder in (("short", short), ("long", long)):
        setup.ini.write_text(setup.settings(folder))
        os.environ["QT_SCALE_FACTOR"] = str(scale)
        program = start_program(setup.prog, session.artefacts / f"program-{scale}x-{name}.log")
        try:
            rows[name] = row_on_screen(setup.title, setup.caption, f"{folder}/")
            left, top, width, height = rows[name].caption
            right = rows[name].data[0] + rows[name].data[2]
            screenshot(session.artefacts / f"row-{scale}x-{name}.png",
                       (left - 8, top - 8, right - left + 16, height + 16))
        finally:
            end_program(program)
    short_row, long_row = rows["short"], rows["long"]
    what = f"at {scale}x"
    caption_left, _, caption_width, _ = long_row.caption
    caption_end = max((x for x in short_row.ink if x < caption_left + caption_width), default=None)
    if caption_end is None or caption_end >= caption_left + caption_width - 1:
        fail(f"{what}: the caption's text reaches its label's edge (cut off?)")
    if not long_row.same_as(short_row):
        fail(f"{what}: beside a folder of {FOLDER_LENGTH} characters the caption is not shown as "
             "beside a short one: something is drawn over it")
    folder_ink = [x for x in long_row.ink if x > caption_end]
    if not folder_ink or folder_ink[0] <= caption_end + 1:
        fail(f"{what}: the folder's text does not start after the caption (caption's ink ends at "
             f"{caption_end}, the folder's starts at {folder_ink[:1]})")
    data_left, _, data_width, _ = long_row.data
    # Cut by the program, with a mark, not by the label's edge through a letter.
    if folder_ink[0] <= data_left:
        fail(f"{what}: the folder's text is cut off at its label's left edge ({data_left})")
    if folder_ink[-1] < data_left + data_width - 4 * scale:
        fail(f"{what}: the folder's text {folder_ink[0]}..{folder_ink[-1]} does not fill its label "
             f"{data_left}..{data_left + data_width}")
    print(f"labels at {scale}x: caption's ink ends at {caption_end}, the folder's text starts at "
          f"{folder_ink[0]} and ends at {folder_ink[-1]} (its label {data_left}..."
          f"{data_left + data_width})", flush=True)


class Program:
    """The program in its folder, its title and caption from the forms, and its settings file."""

    def __init__(self, forms, prog):
        main = forms["orv14f1"]
        self.title = main["title"]
        self.caption = main["controls"]["laQsFromLabel"]["text"]
        self.prog = prog
        self.ini = prog / "orv14ini.txt"
        self.bounds = main["bounds"]

    def settings(self, folder):
        left, top, width, height = self.bounds
        return "".join(f"{line}\n" for line in [
            "[WindowPosnEtc]", f"Left={left}", f"Top={top}", f"Width={width}", f"Height={height}",
            "WinState=wsNormal", "[Images]", "Stretch=Yes", "[Questions]", f"Where={folder}/"])


def main():
    args = arguments(__doc__, "program_folder", "artefacts", "form_places")
    skip_unless_installed("Xvfb", "openbox", "xdotool", "import", "dbus-daemon")
    if pyatspi is None:
        skip_missing("python3-pyatspi")
    with Session("labels", args.artefacts) as session:
        session.start_session_bus()
        # Room for the window at twice its size.
        session.start_x("2560x2048x24")
        prog = copy_program(Path(args.program_folder).resolve(), session.work / "prog")
        setup = Program(form_facts(args.form_places), prog)
        short = prog / "set"
        short.mkdir()
        for picture in prog.glob("*.bmp"):
            shutil.copy(picture, short)
        long = long_folder(prog)
        for scale in (1, 2):
            check_scale(session, setup, scale, short, long)
    print("Labels E2E passed")


if __name__ == "__main__":
    run(main)
