#!/usr/bin/env bash
# End to end: the real program from the build's program folder, on Xvfb with a window manager,
# driven with real input events. Usage: e2e.sh <program folder> <artefact folder>
set -euo pipefail

bin_dir=$(cd "$1" && pwd)
artefacts=$2
mkdir -p "$artefacts"

work=$(mktemp -d /tmp/orv14-e2e-XXXXXX)
prog="$work/prog"
mkdir -p "$prog"
cp "$bin_dir/orv14" "$bin_dir"/*.bmp "$bin_dir/ORV14.hlp" "$prog/"
cp -r "$bin_dir/samples" "$prog/samples"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "E2E FAILED: $*" >&2; [ -n "${DISPLAY:-}" ] || exit 1; xwininfo -root -tree >"$artefacts/windows.txt" 2>&1 || true; import -display "$DISPLAY" -window root "$artefacts/failure.png" 2>/dev/null || true; exit 1; }

# A display of our own: Xvfb picks a free number and writes it once it accepts connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$artefacts/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
xdpyinfo >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
openbox >"$artefacts/openbox.log" 2>&1 &
pids+=($!)
wm_ready=0
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then wm_ready=1; break; fi
  sleep 0.1
done
[ "$wm_ready" = 1 ] || fail "the window manager did not start"

# Polls until a window with exactly this title exists; prints its id.
wait_window() {
  local title=$1 tries=${2:-100}
  for _ in $(seq "$tries"); do
    local id
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}
wait_gone() {
  local title=$1
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# The colour of one screen pixel as rrggbb.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -1
}
# How many clearly red pixels a screen rectangle holds.
red_pixels() {
  import -window root -crop "$3x$4+$1+$2" -depth 8 txt:- 2>/dev/null \
    | awk -F'[(),]+' '/^[0-9]/ { if ($3+0 > 180 && $4+0 < 90 && $5+0 < 90) n++ } END { print n+0 }'
}

title="ORV14- Learning with Images. Version: 10Aug12"
(cd "$prog" && exec ./orv14 >"$artefacts/program.log" 2>&1) &
app_pid=$!
pids+=($app_pid)
win=$(wait_window "$title" 150) || fail "the main window did not appear"

# First run: outer frame at 20, 60, 440 by 580 (once the window manager has framed it).
for _ in $(seq 50); do xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && break; sleep 0.1; done
outer_bounds() {
  # xwininfo gives the client area's true place on the screen.
  local info
  info=$(xwininfo -id "$win")
  X=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  Y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  WIDTH=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  HEIGHT=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  read -r ext_l ext_r ext_t ext_b < <(xprop -id "$win" _NET_FRAME_EXTENTS | grep -o '[0-9]\+' | tr '\n' ' '; echo)
  ext_l=${ext_l:-0}; ext_r=${ext_r:-0}; ext_t=${ext_t:-0}; ext_b=${ext_b:-0}
  outer="$((X - ext_l)),$((Y - ext_t)) $((WIDTH + ext_l + ext_r))x$((HEIGHT + ext_t + ext_b))"
}
for _ in $(seq 50); do
  outer_bounds
  [ "$outer" = "20,60 440x580" ] && break
  sleep 0.1
done
[ "$outer" = "20,60 440x580" ] || fail "first-run window bounds are $outer"
client_x=$X; client_y=$Y
import -window root -crop "$((WIDTH + ext_l + ext_r))x$((HEIGHT + ext_t + ext_b))+$((X - ext_l))+$((Y - ext_t))" \
  "$artefacts/main-window.png"

# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
pic_x=$((client_x + 24 + 192)); pic_y=$((client_y + 22 + 80 + 104))
button_y() { echo $((client_y + 22 + 312 + 12 + 32 * $1)); }
button_x=$((client_x + 64 + 160))

# Answer until a wrong click has been seen and three questions are done.
wrong_seen=0; done_questions=0
for q in $(seq 12); do
  before=$(pixel "$pic_x" "$pic_y")
  for k in 0 1 2; do
    xdotool mousemove "$button_x" "$(button_y "$k")" click 1
    sleep 0.4
    after=$(pixel "$pic_x" "$pic_y")
    if [ "$after" != "$before" ]; then done_questions=$((done_questions + 1)); break; fi
    reds=$(red_pixels $((client_x + 64)) $(( $(button_y "$k") - 12 )) 320 25)
    [ "$reds" -gt 0 ] || fail "a wrong answer did not turn red"
    wrong_seen=1
  done
  [ "$wrong_seen" = 1 ] && [ "$done_questions" -ge 3 ] && break
done
[ "$wrong_seen" = 1 ] || fail "no wrong click happened in twelve questions"

# Stretch menu: "Do NOT stretch" shows the long notice, then the short one.
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool mousemove $((client_x + 20)) $((client_y + 10)) click 1
sleep 0.4
xdotool key Down Down Return
notice=$(wait_window "ORV14") || fail "the long Stretch notice did not appear"
xdotool windowactivate --sync "$notice" key Return
sleep 0.3
notice=$(wait_window "ORV14") || fail "the short Stretch notice did not appear"
xdotool windowactivate --sync "$notice" key Return
wait_gone "ORV14" || fail "the notice did not close"

# Choose the sample set through the chooser and the real file dialog.
xdotool windowactivate --sync "$win" key alt+c
chooser=$(wait_window "ChangeSetDialogF1") || fail "the chooser did not open"
xdotool windowactivate --sync "$chooser" key Return
dialog=$(wait_window "Double click a filename to select folder for Question Set") || fail "the file dialog did not open"
wait_window "HowToChooseF1" >/dev/null || fail "the help window did not appear"
sleep 0.5
xdotool windowactivate --sync "$dialog" type --delay 5 "$prog/samples/Circle.jpg"
xdotool key Return
wait_gone "ChangeSetDialogF1" || fail "the chooser did not close after a good folder"
wait_gone "HowToChooseF1" || fail "the help window did not close after a good folder"

# Close: No keeps it running and writes nothing; Yes writes the settings and ends it.
# Alt+Q is both the Quit button's and the Quit menu item's key, so the button is clicked.
quit_x=$((client_x + 336 + 37)); quit_y=$((client_y + 22 + 10 + 12))
xdotool mousemove "$quit_x" "$quit_y" click 1
question=$(wait_window "Confirm") || fail "the close question did not appear"
xdotool windowactivate --sync "$question" key alt+n
wait_gone "Confirm" || fail "the close question did not go"
sleep 0.3
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on No"
[ ! -e "$prog/orv14ini.txt" ] || fail "No wrote the settings file"
import -window root "$artefacts/after-answers.png"

xdotool mousemove "$quit_x" "$quit_y" click 1
question=$(wait_window "Confirm") || fail "the close question did not appear again"
xdotool windowactivate --sync "$question" key alt+y
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on Yes"

expected="[Please Note]
1=You can run ORV14 with no ini file to rebuild a basic file
[WindowPosnEtc]
Left=20
Top=60
Width=440
Height=580
WinState=wsNormal
[Images]
Stretch=No
[Questions]
Where=$prog/samples/"
actual=$(cat "$prog/orv14ini.txt")
if [ "$actual" != "$expected" ]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "the settings file is not as expected"
fi
echo "E2E passed; screenshots in $artefacts"
