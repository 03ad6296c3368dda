#!/usr/bin/env bash
# The window manager's close requests while a box of the program is open: a real click on the
# main window's close box in openbox's title bar (openbox sends WM_DELETE_WINDOW). The main window
# must stay, whatever the box; the close question answered No or Cancel, or closed, leaves the
# program running with its window, and Yes writes the window's real bounds. Each way of opening the
# close question is tried.
# Usage: close_request_e2e.sh <program folder> <artefact folder> <orv14_x11_window tool>
#        <orv14_form_places tool>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
begin_program_session close "$@"
ini="$prog/orv14ini.txt"
title="ORV14- Learning with Images. Version: 10Aug12"

ended() { ! kill -0 "$1" 2>/dev/null; }

start_x_session 1280x1024x24

read -r quit_left quit_top quit_width quit_height <<<"$("$form_places" orv14f1 buQuit)"
# The menu bar (about 22 pixels at this font) sits above the client area the form describes.
menu_bar=22

start_program() {
  (cd "$prog" && exec ./orv14 >>"$artefacts/program.log" 2>&1) &
  app_pid=$!
  pids+=($app_pid)
  win=$(wait_window "$title" 150) || fail "the main window did not appear"
  wait_framed "$win" || fail "the main window was not framed"
}

# A real click on the close box, the rightmost button of openbox's title bar.
click_close_box() {
  outer_bounds "$win"
  local l t w
  read -r l t w _ <<<"$(tr ',x' '  ' <<<"$OUTER")"
  xdotool mousemove $((l + w - EXT_TOP / 2 - 2)) $((t + EXT_TOP / 2)) click 1
}

# The box with this title is up; the main window's close box is clicked. Openbox hands the click
# on as WM_DELETE_WINDOW; nothing shows when it is held back, so the window manager is given half
# a second before the window and the box are looked at.
close_box_while() {
  local box_title=$1 what=$2 box
  box=$(wait_window "$box_title") || fail "$what: the box did not appear"
  click_close_box
  sleep 0.5
  viewable "$win" || fail "$what: the main window went while the box was open"
  viewable "$box" || fail "$what: the box went with the main window's close request"
  ended "$app_pid" && fail "$what: the program ended"
  BOX=$box
}

# The program goes on as it was: the same window, and it asks again when closed.
still_running() {
  viewable "$win" || fail "$1: the main window is not on the screen"
  [ "$(wait_window "$title")" = "$win" ] || fail "$1: the main window was made anew"
  ended "$app_pid" && fail "$1: the program ended"
  return 0
}

leave_box() { activate "$BOX"; xdotool key "$@"; poll 100 unmapped "$BOX" || fail "the box stayed"; }

open_question() {
  activate "$win"
  case $1 in
    alt+q) xdotool key alt+q ;;
    quit-button)
      xdotool mousemove $((CLIENT_X + quit_left + quit_width / 2)) \
        $((CLIENT_Y + menu_bar + quit_top + quit_height / 2)) click 1 ;;
    chooser)
      xdotool key alt+c
      chooser=$(wait_window "ChangeSetDialogF1") || fail "the chooser did not open"
      activate "$chooser"
      # Change Question Set has the focus; Quit whole program is next.
      xdotool key Tab space ;;
    close-box) click_close_box ;;
  esac
}

expect_bounds_written() {
  local l t w h
  read -r l t w h <<<"$(tr ',x' '  ' <<<"$1")"
  grep -qx "Left=$l" "$ini" && grep -qx "Top=$t" "$ini" && grep -qx "Width=$w" "$ini" \
    && grep -qx "Height=$h" "$ini" || {
      cat "$ini" >&2
      fail "$2: the settings file does not hold the window's bounds $1"
    }
}

# ---- Every way of opening the close question -----------------------------------------------------
n=0
for opener in alt+q quit-button chooser close-box; do
  n=$((n + 1))
  rm -f "$ini"
  start_program
  # Somewhere else than where it opened, so that the bounds read at start-up are not the real ones.
  xdotool windowmove "$win" $((300 + 40 * n)) $((200 + 20 * n))
  wait_settled "$win" || true

  open_question "$opener"
  close_box_while "Confirm" "$opener, then the close box"
  leave_box alt+n
  still_running "$opener, No"
  [ ! -e "$ini" ] || fail "$opener: No wrote the settings file"
  # The chooser stays, its focus on Quit whole program: Cancel is next.
  leave_chooser() {
    BOX=$(wait_window ChangeSetDialogF1) || fail "the chooser went with the question"
    leave_box Tab space
  }
  [ "$opener" != chooser ] || leave_chooser

  # Cancel, and closing the question's own box, go on as No does.
  open_question "$opener"
  close_box_while "Confirm" "$opener again, then the close box"
  if [ "$n" = 1 ]; then
    "$x11_window" "$BOX" close
    poll 100 unmapped "$BOX" || fail "the close question did not close"
  else
    leave_box Escape
  fi
  still_running "$opener, the question left"
  [ "$opener" != chooser ] || leave_chooser

  open_question "$opener"
  close_box_while "Confirm" "$opener, then the close box, then Yes"
  outer_bounds "$win"
  real=$OUTER
  leave_box alt+y
  poll 100 ended "$app_pid" || fail "$opener: the program did not end on Yes"
  expect_bounds_written "$real" "$opener, Yes"
done

# ---- The other boxes: a notice, the Restart question, the chooser -------------------------------
rm -f "$ini"
start_program
activate "$win"
xdotool key alt+h
close_box_while "ORV14" "the Help notice"
leave_box Return
still_running "the notice"
activate "$win"
xdotool key alt+r
close_box_while "Confirm" "the Restart question"
leave_box Escape
still_running "the Restart question"
activate "$win"
xdotool key alt+c
close_box_while "ChangeSetDialogF1" "the chooser"
leave_box Tab Tab space
still_running "the chooser"
[ ! -e "$ini" ] || fail "a close request wrote the settings file"
# The close box alone still asks, and Yes ends the program.
click_close_box
BOX=$(wait_window "Confirm") || fail "the close box did not ask"
leave_box alt+y
poll 100 ended "$app_pid" || fail "the program did not end on Yes"
[ -e "$ini" ] || fail "Yes did not write the settings file"

echo "Close request E2E passed"
