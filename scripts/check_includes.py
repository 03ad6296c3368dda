#!/usr/bin/env python3
"""Checks every #include of the tree against the rules of docs/OVERVIEW.md ("Who may include
whom"), which the build itself does not enforce: each library exports the repository root.

    python3 scripts/check_includes.py [ROOT]   checks the tree (default: this checkout)
    python3 scripts/check_includes.py --self-test

Each forbidden include is printed as "file:line: #include ...: the rule"; the exit status is 1
when there is one. Folders named build* or starting with a dot are not read, as in
check_format.sh.
"""
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path, PurePosixPath

# What each folder's own files may include of the project besides the folder itself: a folder
# ends in "/", anything else is one header. A test or fuzz target (a file under a tests/ or fuzz/
# folder) may include what its folder may, and testsupport/.
MAY_INCLUDE = {
    "platform/": [],
    "scramble/": ["platform/"],
    "settings/": ["platform/"],
    "engine/": ["platform/", "scramble/"],
    # To open a picture without waiting on it; nothing of the quiz, the settings or the windows.
    "picture/": ["platform/regular_file.h"],
    "ui/": ["platform/", "scramble/", "engine/", "settings/", "picture/"],
    "app/": ["ui/", "platform/"],
    "testsupport/": ["platform/"],
    "bench/": ["platform/", "scramble/", "engine/", "settings/", "picture/", "ui/",
               "testsupport/"],
    # The picture tool and the tests read the forms' places and the built-in set.
    "packaging/": ["engine/built_in_set.h", "ui/designed_form.h"],
}
# Headers private to a folder: only the files under one of these may include them.
PRIVATE_HEADERS = {"picture/internal.h": ["picture/"], "picture/jpeg_internal.h": ["picture/"],
                   "picture/colour.h": ["picture/"]}
# The quiz runs and is tested without Qt.
QT_FREE = ["platform/", "scramble/", "engine/", "settings/"]
# The only files that may use libjpeg directly (shell patterns; "*" crosses folders): the JPEG
# reader, the tools that write the test, benchmark and icon pictures, and the tests' reference
# decodes.
LIBJPEG_USERS = [
    "picture/jpeg_*.cpp",
    "picture/jpeg_*.h",
    "testsupport/*",
    "bench/make_pictures.cpp",
    "bench/read_coefficients.cpp",
    "packaging/tools/image_files.cpp",
]
# Little CMS, the colour conversion: the picture library's colour unit, and its tests, whose
# reference it is.
LCMS_USERS = [
    "picture/colour.cpp",
    "picture/tests/colour_*.cpp",
]

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT_HEADER = re.compile(r"^(Qt\w*(/.*)?|Q[A-Z]\w*|q\w+\.h|ui_\w+\.h)$")
LIBJPEG_HEADER = re.compile(r"^(jpeglib|jerror|jconfig|jmorecfg|jpegint|turbojpeg)\.h$")
LCMS_HEADER = re.compile(r"^lcms2(_plugin)?\.h$")
TEST_CODE = "only tests, fuzz targets and benchmarks include test code (testsupport/, tests/, fuzz/)"


def folder_of(path):
    """The top folder of a path relative to the root, with its slash ("" at the root)."""
    parts = PurePosixPath(path).parts
    return parts[0] + "/" if len(parts) > 1 else ""


def is_test_code(path):
    parts = PurePosixPath(path).parts
    return parts[0] == "testsupport" or "tests" in parts[:-1] or "fuzz" in parts[:-1]


def under(path, entry):
    return path.startswith(entry) if entry.endswith("/") else path == entry


def described(entries):
    return ", ".join(entries) if entries else "nothing else of the project"


def resolve(root, source, name, quoted):
    """The included file as a path relative to the root, or None when it is not the project's."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
        if not beside.startswith("..") and (root / beside).is_file():
            return beside
        if (root / name).is_file():
            return os.path.normpath(name)
        if "/" not in name:
            return beside  # made by the build beside the file (uic's ui_*.h)
        if name.startswith("."):
            return beside if folder_of(beside) in MAY_INCLUDE else None
    if "/" in name and folder_of(name) in MAY_INCLUDE:
        return os.path.normpath(name)  # made by the build (scramble/stored_texts.h)
    return None


def broken_rules(source, target, name, external):
    """The rules that an include of `name` in `source` breaks. `target` is the project's file it
    names (None for another's); `external` is true unless that file is in the tree."""
    own = folder_of(source)
    test = is_test_code(source)
    found = []
    if external and QT_HEADER.match(name) and own in QT_FREE:
        found.append(f"no Qt in {', '.join(QT_FREE)} (the quiz runs and is tested without it)")
    if external and LIBJPEG_HEADER.match(name) and not any(
            fnmatch.fnmatchcase(source, p) for p in LIBJPEG_USERS):
        found.append("libjpeg only in " + ", ".join(LIBJPEG_USERS))
    if external and LCMS_HEADER.match(name) and not any(
            fnmatch.fnmatchcase(source, p) for p in LCMS_USERS):
        found.append("Little CMS only in " + ", ".join(LCMS_USERS))
    if target is None:
        return found
    allowed = [own] + MAY_INCLUDE[own] + (["testsupport/"] if test else [])
    if is_test_code(target) and not (test or own == "bench/"):
        found.append(TEST_CODE)
    elif not any(under(target, entry) for entry in allowed):
        rule = f"{own} may include " + described(MAY_INCLUDE[own])
        if test:
            rule += " and testsupport/"
        if target.startswith("ui/"):
            rule = "no folder below ui/ includes it: " + rule
        found.append(rule)
    for header, owners in PRIVATE_HEADERS.items():
        if target == header and not any(under(source, o) for o in owners):
            found.append(f"{header} is private to {', '.join(owners)} (with its tests and fuzz "
                         "targets)")
    return found


def sources(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith(("build", ".")))
        for f in sorted(files):
            if Path(f).suffix in SOURCE_SUFFIXES:
                yield Path(folder, f).relative_to(root).as_posix()


def check(root):
    """Every forbidden include under root, as "file:line: #include ...: rule" lines."""
    root = Path(root)
    problems = []
    for source in sources(root):
        if folder_of(source) not in MAY_INCLUDE:
            problems.append(f"{source}: no include rule for the folder {folder_of(source) or '.'}"
                            " (scripts/check_includes.py, MAY_INCLUDE)")
            continue
        text = (root / source).read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2).strip()
            target = resolve(root, source, name, quoted)
            external = target is None or not (root / target).is_file()
            shown = f'"{name}"' if quoted else f"<{name}>"
            for rule in broken_rules(source, target, name, external):
                problems.append(f"{source}:{number}: #include {shown}: {rule}")
    return problems


def main(argv):
    if argv[1:] == ["--self-test"]:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SelfTest)
        return 0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1
    if len(argv) > 2 or (argv[1:] and argv[1].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(argv[1] if len(argv) == 2 else Path(__file__).resolve().parent.parent)
    problems = check(root)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f"Includes: {len(problems)} forbidden by docs/OVERVIEW.md (Who may include whom).",
              file=sys.stderr)
        return 1
    print(f"Includes: the {sum(1 for _ in sources(root))} sources keep docs/OVERVIEW.md's rules.")
    return 0


# A small tree that keeps every rule, with each of the tree's kinds of include in it.
ALLOWED = {
    "platform/random.cpp": '#include "random.h"\n#include <sys/stat.h>\n',
    "platform/random.h": "#include <cstdint>\n",
    "platform/regular_file.h": "",
    "platform/tests/random_test.cpp": '#include "platform/random.h"\n'
                                      '#include "testsupport/temp_dir.h"\n',
    "scramble/scramble.cpp": '#include "platform/random.h"\n#include "scramble/stored_texts.h"\n',
    "scramble/tools/make_texts.cpp": '#include "scramble/scramble.h"\n',
    "engine/quiz.cpp": '#include "scramble/scramble.h"\n#include "platform/random.h"\n'
                       "// #include <QString> in a comment is no include\n",
    "settings/settings.cpp": '#include "platform/random.h"\n',
    "picture/picture.h": "#include <QImage>\n",
    "picture/internal.h": '#include "picture/picture.h"\n',
    "picture/jpeg_decoder.cpp": '#include "picture/internal.h"\n#include <jpeglib.h>\n'
                                '#include "platform/regular_file.h"\n',
    "picture/jpeg_source.cpp": "#include <jerror.h>\n",
    "picture/colour.cpp": "#include <lcms2.h>\n",
    "picture/tests/colour_test.cpp": "#include <lcms2.h>\n",
    "picture/tests/jpeg_test.cpp": '#include "picture/internal.h"\n'
                                   '#include "testsupport/test_pictures.h"\n',
    "picture/fuzz/fuzz_common.h": '#include "picture/internal.h"\n',
    "ui/orv14u1.cpp": '#include "ui_orv14u1.h"\n#include <QWidget>\n#include "engine/quiz.h"\n'
                      '#include "settings/settings.h"\n#include "picture/picture.h"\n',
    "ui/designed_form.h": "#include <QRect>\n",
    "ui/tests/main_window_test.cpp": '#include "ui/orv14u1.h"\n'
                                     '#include "testsupport/fake_prompts.h"\n',
    "app/main.cpp": '#include "ui/orv14u1.h"\n#include "platform/random.h"\n',
    "testsupport/test_pictures.cpp": "#include <jpeglib.h>\n#include <QImage>\n"
                                     '#include "platform/random.h"\n',
    "bench/load_picture.cpp": '#include "picture/picture.h"\n#include "ui/designed_form.h"\n'
                              '#include "testsupport/temp_dir.h"\n',
    "bench/make_pictures.cpp": "#include <jpeglib.h>\n",
    "packaging/tools/image_files.cpp": "#include <jpeglib.h>\n",
    "packaging/tools/artwork.cpp": '#include "image_files.h"\n#include "ui/designed_form.h"\n'
                                   '#include "engine/built_in_set.h"\n',
    "packaging/tools/image_files.h": "",
}

# One forbidden include each: the file it is added to, its line, and words of the rule it breaks.
FORBIDDEN = [
    ("platform/folders.cpp", '#include "picture/picture.h"', "platform/ may include nothing"),
    ("engine/quiz_view.h", "#include <QString>", "no Qt in"),
    ("settings/tests/settings_test.cpp", "#include <QtCore/QFile>", "no Qt in"),
    ("scramble/tools/make_texts.cpp", "#include <qglobal.h>", "no Qt in"),
    ("picture/bmp_decoder.cpp", "#include <jpeglib.h>", "libjpeg only in"),
    ("ui/picture_box.cpp", "#include <jerror.h>", "libjpeg only in"),
    ("picture/jpeg_decoder.cpp", "#include <lcms2.h>", "Little CMS only in"),
    ("ui/screen_profile.cpp", "#include <lcms2.h>", "Little CMS only in"),
    ("ui/picture_feed.cpp", '#include "picture/internal.h"', "picture/internal.h is private"),
    ("bench/load_picture.cpp", '#include "picture/internal.h"', "picture/internal.h is private"),
    ("picture/fit.cpp", '#include "ui/designed_form.h"', "no folder below ui/"),
    ("engine/quiz.cpp", '#include "settings/settings.h"', "engine/ may include platform/"),
    ("picture/pipeline.cpp", '#include "platform/random.h"', "platform/regular_file.h"),
    ("scramble/scramble.cpp", '#include "../engine/quiz.h"', "scramble/ may include platform/"),
    ("engine/quiz.cpp", '#include "testsupport/temp_dir.h"', "only tests, fuzz targets"),
    ("ui/orv14u1.cpp", '#include "ui/tests/main_window_fixture.h"', "only tests, fuzz targets"),
    ("engine/tests/quiz_test.cpp", '#include "picture/picture.h"', "engine/ may include"),
    ("packaging/tools/artwork.cpp", '#include "ui/controls.h"', "packaging/ may include"),
    ("app/main.cpp", '#include "engine/quiz.h"', "app/ may include ui/, platform/"),
    ("tools/helper.cpp", '#include "platform/random.h"', "no include rule for the folder tools/"),
]


class SelfTest(unittest.TestCase):
    def write(self, root, files):
        for path, text in files.items():
            (root / path).parent.mkdir(parents=True, exist_ok=True)
            (root / path).write_text(text)

    def test_a_tree_that_keeps_the_rules_passes(self):
        with tempfile.TemporaryDirectory() as d:
            self.write(Path(d), ALLOWED)
            # Build trees are not read.
            self.write(Path(d), {"build-x/engine/moc_quiz.cpp": "#include <QObject>\n"})
            self.assertEqual(check(d), [])

    def test_each_forbidden_include_is_named_with_its_file_line_and_rule(self):
        for path, include, rule in FORBIDDEN:
            with self.subTest(include=include, file=path), tempfile.TemporaryDirectory() as d:
                self.write(Path(d), ALLOWED)
                before = ALLOWED.get(path, "")
                self.write(Path(d), {path: before + include + "\n"})
                problems = check(d)
                self.assertEqual(len(problems), 1, problems)
                line = before.count("\n") + 1
                where = f"{path}:{line}: {include}: " if "no include rule" not in rule else path
                self.assertTrue(problems[0].startswith(where), problems[0])
                self.assertIn(rule, problems[0])

    def test_the_command_fails_on_a_forbidden_include_and_passes_without(self):
        script = str(Path(__file__).resolve())
        with tempfile.TemporaryDirectory() as d:
            self.write(Path(d), ALLOWED)
            ok = subprocess.run([sys.executable, script, d], capture_output=True, text=True)
            self.assertEqual(ok.returncode, 0, ok.stderr)
            self.write(Path(d), {"engine/quiz.h": textwrap.dedent("""\
                #pragma once
                #include <QObject>
                """)})
            bad = subprocess.run([sys.executable, script, d], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)
            self.assertIn("engine/quiz.h:2: #include <QObject>: no Qt in", bad.stderr)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
