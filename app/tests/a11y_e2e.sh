#!/usr/bin/env bash
# What a screen reader gets from the real program: Xvfb with a window manager, a session bus of its
# own with the accessibility bus on it, and a client of that bus (a11y_e2e.py) that reads the window
# while real key presses answer. Usage: a11y_e2e.sh <program folder> <artefact folder>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
own_session_bus ORV14_A11Y_BUS "$@"
begin_session a11y "$@"
start_x_session 1280x1024x24

# The program's folder is the question set, and its name is no markup and no mnemonic.
copy_program "$work/R&D & <b>Bees</b> 100%"
# Debian's bindings, whichever python3 comes first on the path. The client starts the program.
/usr/bin/python3 "$here/a11y_e2e.py" --folder "$prog/" \
  --texts "$here/../../scramble/plain_texts.txt" \
  --log "$artefacts/program.log" || fail "the screen reader's view differs from the window's"
echo "A11y E2E passed"
