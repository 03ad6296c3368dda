#!/usr/bin/env bash
# The saved window bounds on a real X server with a window manager, as a table of saved bounds and
# start state: the frame's bounds are measured on the screen and compared with what the next close
# writes. Usage: bounds_e2e.sh <program folder> <artefact folder>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
begin_session bounds "$@"
start_x_session 1280x1024x24
screen="0,0 1280x1024"
title="ORV14- Learning with Images. Version: 10Aug12"
prog="$work/prog"

# A program folder of its own for each run, with the built-in set as its questions.
fresh_program() {
  rm -rf "$prog"
  copy_program "$prog"
}

# Starts the program on settings of these bounds and state; sets WIN and APP_PID.
start_with() {
  fresh_program
  printf '[WindowPosnEtc]\nLeft=%s\nTop=%s\nWidth=%s\nHeight=%s\nWinState=%s\n' "$@" \
    >"$prog/orv14ini.txt"
  (cd "$prog" && exec ./orv14 >>"$artefacts/program.log" 2>&1) &
  APP_PID=$!
  pids+=("$APP_PID")
  WIN=$(wait_window "$title" 150) || fail "$row: the main window did not appear"
  wait_framed "$WIN" || fail "$row: the window manager did not frame the window"
}

# Answers the close question with Yes and waits for the end; WRITTEN holds the window's lines then.
close_with_yes() {
  xdotool windowactivate --sync "$WIN" key alt+q
  local question
  question=$(wait_window "Confirm") || fail "$row: the close question did not appear"
  xdotool windowactivate --sync "$question" key alt+y
  for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$APP_PID" 2>/dev/null && fail "$row: the program did not end on Yes"
  WRITTEN=$(grep -E '^(Left|Top|Width|Height|WinState)=' "$prog/orv14ini.txt" | tr '\n' ' ')
}

lines_of() { # left top width height state
  echo "Left=$1 Top=$2 Width=$3 Height=$4 WinState=$5 "
}

# "l,t wxh" into "l t w h"
split_bounds() { tr ',x' '  ' <<<"$1"; }

peak_kib() { awk '/^VmHWM/ {print $2}' "/proc/$1/status"; }

# Rows where the saved bounds are applied or corrected and the window opens in the normal state:
# name, saved left, top, width, height, the frame's bounds expected ("min": the least size).
normal_rows=(
  "as_read 100 120 500 600 100,120_500x600"
  "defaults 20 60 440 580 20,60_440x580"
  "zero_size 20 60 0 0 min"
  "negative_size 20 60 -5 -5 min"
  "far_larger_than_the_screen 20 60 100000 100000 0,0_1280x1024"
  "largest_values 2147483647 2147483647 2147483647 2147483647 0,0_1280x1024"
  "far_left_and_too_large -5000 100 3000 2000 0,0_1280x1024"
  "far_left_keeps_its_top -5000 300 440 580 0,300_440x580"
  "far_right_and_above 5000 -3000 440 580 840,0_440x580"
)
declare -A peak
for spec in "${normal_rows[@]}"; do
  read -r row left top width height expected <<<"$spec"
  start_with "$left" "$top" "$width" "$height" wsNormal
  if [ "$expected" = min ]; then
    wait_settled "$WIN" || fail "$row: the window does not settle"
    read -r l t w h < <(split_bounds "$OUTER")
    xwininfo -id "$WIN" | grep -q "IsViewable" || fail "$row: the window is not on show"
    # The least size still shows the title bar and the whole menu bar.
    { [ "$w" -ge 120 ] && [ "$w" -lt 440 ] && [ "$h" -gt "$EXT_TOP" ] && [ "$h" -lt 200 ]; } \
      || fail "$row: the least size is $OUTER"
    [ "$l,$t" = "$left,$top" ] || fail "$row: a small window moved to $OUTER"
  else
    wait_bounds "$WIN" "${expected/_/ }" || fail "$row: the frame is at $OUTER, not ${expected/_/ }"
    read -r l t w h < <(split_bounds "$OUTER")
  fi
  peak[$row]=$(peak_kib "$APP_PID")
  close_with_yes
  [ "$WRITTEN" = "$(lines_of "$l" "$t" "$w" "$h" wsNormal)" ] \
    || fail "$row: frame $OUTER, but the close wrote: $WRITTEN"
  echo "bounds: $row: saved $left,$top ${width}x$height -> frame $OUTER," \
    "written back; peak ${peak[$row]} KiB"
done
# A window the size of the screen needs no more memory than an ordinary one, whatever was saved.
for row in far_larger_than_the_screen largest_values; do
  [ "${peak[$row]}" -le $((${peak[as_read]} * 3 / 2)) ] \
    || fail "$row: peak memory ${peak[$row]} KiB against ${peak[as_read]} KiB" \
      "for an ordinary window"
done

# A maximized start, run after run: it fills the screen, a restore gives exactly the saved bounds,
# and the close after it writes them back unchanged.
row=maximized_then_restored
saved="100 120 500 600"
for run in 1 2 3; do
  # shellcheck disable=SC2086
  start_with $saved wsMaximized
  wait_bounds "$WIN" "$screen" || fail "$row run $run: maximized at $OUTER"
  is_maximized "$WIN" || fail "$row run $run: not maximized"
  # The user double-clicks the title bar.
  read -r l t w h < <(split_bounds "$OUTER")
  xdotool mousemove $((l + w / 2)) $((t + EXT_TOP / 2)) click --repeat 2 --delay 80 1
  for _ in $(seq 50); do is_maximized "$WIN" || break; sleep 0.1; done
  is_maximized "$WIN" && fail "$row run $run: a double click on the title bar did not restore"
  wait_bounds "$WIN" "100,120 500x600" \
    || fail "$row run $run: restored to $OUTER, not 100,120 500x600"
  close_with_yes
  [ "$WRITTEN" = "$(lines_of 100 120 500 600 wsNormal)" ] \
    || fail "$row run $run: the close wrote $WRITTEN"
  saved=$(grep -E '^(Left|Top|Width|Height)=' "$prog/orv14ini.txt" | cut -d= -f2 | tr '\n' ' ')
  echo "bounds: $row run $run: maximized over $screen, restored to 100,120 500x600, written back"
done

# Closed while maximized: the bounds stay as they were saved.
row=closed_maximized
start_with 100 120 500 600 wsMaximized
wait_bounds "$WIN" "$screen" || fail "$row: maximized at $OUTER"
close_with_yes
[ "$WRITTEN" = "$(lines_of 100 120 500 600 wsMaximized)" ] || fail "$row: the close wrote $WRITTEN"
echo "bounds: $row: the bounds stay, WinState=wsMaximized"

# Boxes: a notice is centred on the screen, frame included, once it has its final size; the close
# question keeps its corner at 200,200.
row=boxes
fresh_program
printf '[Images]\nStretch=Perhaps\n' >"$prog/orv14ini.txt"
(cd "$prog" && exec ./orv14 >>"$artefacts/program.log" 2>&1) &
APP_PID=$!
pids+=("$APP_PID")
notice=$(wait_window "ORV14" 150) || fail "$row: the settings notice did not appear"
wait_framed "$notice" || fail "$row: the notice was not framed"
wait_settled "$notice" || fail "$row: the notice does not settle"
read -r l t w h < <(split_bounds "$OUTER")
dx=$((l + w / 2 - 640)); dy=$((t + h / 2 - 512))
{ [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]; } \
  || fail "$row: the notice's frame $OUTER is off the centre by $dx,$dy"
echo "bounds: $row: notice frame $OUTER, centred"
xdotool windowactivate --sync "$notice" key Return
WIN=$(wait_window "$title" 150) || fail "$row: the main window did not appear"
xdotool windowactivate --sync "$WIN" key alt+q
question=$(wait_window "Confirm") || fail "$row: the close question did not appear"
wait_framed "$question" || fail "$row: the question was not framed"
wait_settled "$question" || fail "$row: the question does not settle"
[ "${OUTER%% *}" = "200,200" ] || fail "$row: the question's frame is at $OUTER"
echo "bounds: $row: question frame $OUTER"
xdotool windowactivate --sync "$question" key alt+y
for _ in $(seq 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done

echo "Bounds E2E passed"
