#!/usr/bin/env bash
# End to end: the real program from the build's program folder, on Xvfb with a window manager,
# driven with real input events. Every check waits, with a time limit, for what it checks (a
# window, a changed picture, red text, the program's end); none sleeps and then concludes.
# Places and sizes come from the forms' Designer files, through orv14_form_places.
# Usage: e2e.sh <program folder> <artefact folder> <orv14_x11_window tool> <orv14_form_places tool>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
begin_program_session e2e "$@"
cp "$bin_dir/ORV14.hlp" "$prog/"
cp -r "$bin_dir/samples" "$prog/samples"
ini="$prog/orv14ini.txt"

start_x_session 1280x1024x24

no_window() { ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
wait_unmapped() { poll 100 unmapped "$1"; }
# A menu of the program has popped up.
menu_open() {
  local id
  for id in $(xdotool search --onlyvisible --class orv14 2>/dev/null); do
    xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "MENU" && return 0
  done
  return 1
}
window_height() { xwininfo -id "$1" | awk '/^ *Height:/ {print $2}'; }
net_state_has() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q "$2"; }
maximized() {
  net_state_has "$1" _NET_WM_STATE_MAXIMIZED_VERT && net_state_has "$1" _NET_WM_STATE_MAXIMIZED_HORZ
}
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Iconic"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
# The colour of one screen pixel as rrggbb.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 |
    grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}
# How many clearly red pixels a screen rectangle holds.
red_pixels() {
  import -window root -crop "$3x$4+$1+$2" -depth 8 txt:- 2>/dev/null \
    | awk -F'[(),]+' '/^[0-9]/ { if ($3+0 > 180 && $4+0 < 90 && $5+0 < 90) n++ } END { print n+0 }'
}
# Answers the question box that is up with the given key (alt+y, alt+n) and waits until it goes.
answer_question() {
  local question
  question=$(wait_window "Confirm") || fail "$2: no question appeared"
  activate "$question"
  xdotool key "$1"
  wait_unmapped "$question" || fail "$2: the question did not go"
}
# Dismisses the notice that is up and waits until it goes; prints its height.
dismiss_notice() {
  local notice height
  notice=$(wait_window "ORV14") || fail "$1 did not appear"
  height=$(window_height "$notice")
  activate "$notice"
  xdotool key Return
  wait_unmapped "$notice" || fail "$1 did not close"
  echo "$height"
}

title="ORV14- Learning with Images. Version: 10Aug12"
start_program() {
  (cd "$prog" && exec ./orv14 >>"$artefacts/program.log" 2>&1) &
  app_pid=$!
  pids+=($app_pid)
}
wait_main_window() {
  win=$(wait_window "$title" 150) || fail "the main window did not appear"
  wait_framed "$win" || true
}
at_first_run_bounds() { outer_bounds "$win"; [ "$OUTER" = "$first_run_bounds" ]; }

# Places from the forms' Designer files: "left top width height".
place_of() { "$form_places" "$@" || fail "the forms have no place for $*"; }
where=$(place_of orv14f1)
read -r default_left default_top default_width default_height <<<"$where"
first_run_bounds="$default_left,$default_top ${default_width}x$default_height"
where=$(place_of orv14f1 Panel1)
read -r panel_left panel_top panel_width panel_height <<<"$where"
ans_left=(); ans_top=(); ans_width=(); ans_height=()
for k in 0 1 2; do
  where=$(place_of orv14f1 "buAns$k")
  read -r "ans_left[$k]" "ans_top[$k]" "ans_width[$k]" "ans_height[$k]" <<<"$where"
done
where=$(place_of orv14f1 buQuit)
read -r quit_left quit_top quit_width quit_height <<<"$where"
where=$(place_of orv14f1 buZELdebug)
read -r zel_left zel_top zel_width zel_height <<<"$where"
# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
menu_bar=22

# Lines of the settings file, compared whole.
expect_settings() {
  local actual
  actual=$(cat "$ini")
  if [ "$actual" != "$1" ]; then
    diff <(echo "$1") <(echo "$actual") >&2 || true
    fail "$2: the settings file is not as expected"
  fi
}

# ---- First run: answers, the Stretch menu, the chooser, the close question ----------------------
start_program
wait_main_window

# First run: the outer frame at the form's default bounds (once the window manager has framed it).
poll 50 at_first_run_bounds || fail "first-run window bounds are $OUTER, not $first_run_bounds"
client_x=$CLIENT_X; client_y=$CLIENT_Y
read -r l t w h <<<"$(tr ',x' '  ' <<<"$OUTER")"
import -window root -crop "${w}x${h}+${l}+${t}" "$artefacts/main-window.png"

pic_x=$((client_x + panel_left + panel_width / 2))
pic_y=$((client_y + menu_bar + panel_top + panel_height / 2))
button_top() { echo $((client_y + menu_bar + ${ans_top[$1]})); }
button_y() { echo $(($(button_top "$1") + ${ans_height[$1]} / 2)); }
button_x() { echo $((client_x + ${ans_left[$1]} + ${ans_width[$1]} / 2)); }
picture_changed() { [ "$(pixel "$pic_x" "$pic_y")" != "$1" ]; }
name_red() {
  [ "$(red_pixels $((client_x + ${ans_left[$1]})) "$(button_top "$1")" \
    "${ans_width[$1]}" "${ans_height[$1]}")" -gt 0 ]
}

# Answer until a wrong click has been seen and three questions are done. A right click shows the
# next picture (the built-in pictures are one colour each, and the last two answers never come
# back at once); a wrong one turns the clicked name red.
wrong_seen=0; done_questions=0
for q in $(seq 12); do
  before=$(pixel "$pic_x" "$pic_y")
  for k in 0 1 2; do
    xdotool mousemove "$(button_x "$k")" "$(button_y "$k")" click 1
    outcome=
    for _ in $(seq 50); do
      if picture_changed "$before"; then outcome=right; break; fi
      if name_red "$k"; then outcome=wrong; break; fi
      sleep 0.1
    done
    case $outcome in
      right) done_questions=$((done_questions + 1)); break ;;
      wrong) wrong_seen=1 ;;
      *) fail "answer $k of question $q changed neither the picture nor the colour of its name" ;;
    esac
  done
  [ "$outcome" = right ] || fail "no answer of question $q showed the next picture"
  [ "$wrong_seen" = 1 ] && [ "$done_questions" -ge 3 ] && break
done
[ "$wrong_seen" = 1 ] || fail "no wrong click happened in twelve questions"

# Stretch menu: "Do NOT stretch" shows the long notice, then the short one.
activate "$win"
xdotool mousemove $((client_x + 20)) $((client_y + 10)) click 1
poll 50 menu_open || fail "the Stretch menu did not open"
xdotool key Down Down Return
long_height=$(dismiss_notice "the long Stretch notice")
short_height=$(dismiss_notice "the short Stretch notice")
[ "$short_height" -lt "$long_height" ] \
  || fail "the short notice came first (heights $long_height, $short_height)"
wait_gone "ORV14" || fail "a third notice appeared"

# Choose the sample set through the chooser and the real file dialog.
activate "$win"
xdotool key alt+c
chooser=$(wait_window "ChangeSetDialogF1") || fail "the chooser did not open"
activate "$chooser"
xdotool key Return
dialog=$(wait_window "Double click a filename to select folder for Question Set") \
  || fail "the file dialog did not open"
wait_window "HowToChooseF1" >/dev/null || fail "the help window did not appear"
activate "$dialog"
xdotool type --delay 5 "$prog/samples/Circle.jpg"
xdotool key Return
wait_gone "ChangeSetDialogF1" || fail "the chooser did not close after a good folder"
wait_gone "HowToChooseF1" || fail "the help window did not close after a good folder"
import -window root "$artefacts/after-answers.png"

# Close: No keeps it running and writes nothing (it answers the next click with the question
# again); Yes writes the settings and ends it. Alt+Q is both the Quit button's and the Quit menu
# item's key, so the button is clicked.
quit_x=$((client_x + quit_left + quit_width / 2))
quit_y=$((client_y + menu_bar + quit_top + quit_height / 2))
xdotool mousemove "$quit_x" "$quit_y" click 1
answer_question alt+n "the first close"
xdotool mousemove "$quit_x" "$quit_y" click 1
wait_window "Confirm" >/dev/null || fail "the program did not go on after No"
[ ! -e "$ini" ] || fail "No wrote the settings file"
answer_question alt+y "the second close"
poll 100 ended "$app_pid" || fail "the program did not end on Yes"

bounds="Left=$default_left
Top=$default_top
Width=$default_width
Height=$default_height"

# The whole settings file after a close of the first-run window with fitting off: only the
# window's state differs from one close to the next.
expect_closed_as() {
  expect_settings "[Please Note]
1=You can run ORV14 with no ini file to rebuild a basic file
[WindowPosnEtc]
$bounds
WinState=$1
[Images]
Stretch=No
[Questions]
Where=$prog/samples/" "$2"
}
expect_closed_as wsNormal "after the first run"

# ---- Closed maximized: "wsMaximized", the bounds of the last normal close kept ------------------
start_program
# Fitting off: the long notice alone, before the window is shown.
dismiss_notice "the start-up Stretch notice" >/dev/null
wait_main_window
no_window "ORV14" || fail "more than the long notice at start-up"
"$x11_window" "$win" maximize
poll 50 maximized "$win" || fail "the window did not maximize"
activate "$win"
xdotool key alt+q
answer_question alt+y "the maximized close"
poll 100 ended "$app_pid" || fail "the program did not end on Yes when maximized"
expect_closed_as wsMaximized "after the maximized close"

# ---- Opens maximized; closed minimized (from the taskbar): the minimized text -------------------
start_program
dismiss_notice "the start-up Stretch notice" >/dev/null
wait_main_window
poll 50 maximized "$win" || fail "the window did not open maximized"
"$x11_window" "$win" minimize
poll 50 iconic "$win" || fail "the window did not minimize"
"$x11_window" "$win" close
answer_question alt+y "the minimized close"
poll 100 ended "$app_pid" || fail "the program did not end on Yes when minimized"
expect_closed_as \
  "(Will restart in state \"normal\"... only that or maximized are allowed by the application ." \
  "after the minimized close"

# ---- Developer exit: ends at once, no question, no settings file written ------------------------
# The marker is "a" and a scrambled text, relative to the working folder (the program's here). The
# file still holds the minimized text, which any write would replace with "wsNormal".
cp "$ini" "$work/orv14ini.before"
touch "$prog/a-orv14-developer.marker"
start_program
dismiss_notice "the start-up Stretch notice" >/dev/null
wait_main_window
# After a minimized close the window opens in the normal state.
maximized "$win" && fail "the window opened maximized after a minimized close"
poll 50 at_first_run_bounds || fail "the window did not open at the remembered bounds: $OUTER"
activate "$win"
# "Exit without ini update" keeps its right edge when its caption widens it.
xdotool mousemove $((CLIENT_X + zel_left + zel_width - 20)) \
  $((CLIENT_Y + menu_bar + zel_top + zel_height / 2)) click 1
asked=0
for _ in $(seq 100); do
  ended "$app_pid" && break
  no_window "Confirm" || asked=1
  sleep 0.1
done
ended "$app_pid" || fail "the developer exit did not end the program"
[ "$asked" = 0 ] || fail "the developer exit asked the close question"
cmp -s "$ini" "$work/orv14ini.before" || fail "the developer exit wrote the settings file"

echo "E2E passed; screenshots in $artefacts"
