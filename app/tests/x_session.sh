# Sourced by the end-to-end scripts: a display of their own on Xvfb with a window manager, and
# helpers that look at windows as the window manager framed them.
#
# Run as a program, it gives a command such a display for its lifetime and ends it afterwards:
#   x_session.sh [--bare] <name> <artefact folder> <command...>
# --bare leaves the window manager out (top-level windows are then children of the root window).
# The exit status is the command's.

# begin_session <name> <program folder> <artefact folder>: sets bin_dir, artefacts and a scratch
# folder `work`; at exit every process in `pids` is ended and the scratch folder removed.
begin_session() {
  bin_dir=$(cd "$2" && pwd)
  artefacts=$3
  mkdir -p "$artefacts"
  work=$(mktemp -d "/tmp/orv14-$1-XXXXXX")
  pids=()
  trap end_session EXIT
}

end_session() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  [ -z "${ORV14_BUS_RUNTIME:-}" ] || rm -rf "$ORV14_BUS_RUNTIME"
}

fail() {
  echo "E2E FAILED: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    xwininfo -root -tree >"$artefacts/windows.txt" 2>&1 || true
    import -display "$DISPLAY" -window root "$artefacts/failure.png" 2>/dev/null || true
  fi
  exit 1
}

# skip_unless_installed <tool...>: ends the test as skipped (77), with the reason, where a tool of
# the session is missing; so does skip_without_pyatspi for the accessibility bus's bindings.
skip() { echo "SKIPPED: $1 (scripts/setup.sh installs it)"; exit 77; }
skip_unless_installed() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}
skip_without_pyatspi() {
  /usr/bin/python3 -c "import pyatspi" 2>/dev/null || skip "python3-pyatspi is not installed"
}

# own_session_bus <marker variable> <the script's arguments...>: runs the script again inside a
# session bus of its own, on which the accessibility bus is started when asked for. The marker
# tells the second run that it is inside.
own_session_bus() {
  local marker=$1
  shift
  [ -z "${!marker:-}" ] || return 0
  export "$marker=1"
  # The accessibility bus keeps its socket in the runtime folder (else in ~/.cache): one of its
  # own, so that runs beside each other never share or remove each other's socket.
  ORV14_BUS_RUNTIME=$(mktemp -d /tmp/orv14-bus-XXXXXX)
  export ORV14_BUS_RUNTIME XDG_RUNTIME_DIR=$ORV14_BUS_RUNTIME
  exec dbus-run-session -- "$0" "$@"
}

# copy_program <folder>: the program with its pictures in a folder of its own, which `prog` then
# names.
copy_program() {
  prog=$1
  mkdir -p "$prog"
  cp "$bin_dir/orv14" "$bin_dir"/*.bmp "$prog/"
}

# begin_program_session <name> <program folder> <artefact folder> <orv14_x11_window tool>
# <orv14_form_places tool>: begin_session, with the tools as `x11_window` and `form_places`, an
# empty program log, and the program copied to `prog`.
begin_program_session() {
  begin_session "$1" "$2" "$3"
  x11_window=$4
  form_places=$5
  : >"$artefacts/program.log"
  copy_program "$work/prog"
}

# Runs the command every tenth of a second until it succeeds; fails after `tries` attempts.
poll() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "IsViewable"; }
# This very window is no longer on the screen (closed, or unmapped).
unmapped() { ! viewable "$1"; }
# Makes the window the active one and waits until it is, so keys go to it.
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate_once() { xdotool windowactivate "$1" >/dev/null 2>&1 || true; is_active "$1"; }
activate() { poll 50 activate_once "$1" || fail "window $1 did not become active"; }

# Xvfb and a window manager on it.
start_x_session() {
  start_x_display "${1:-1280x1024x24}"
  start_window_manager
}

# Xvfb picks a free display number and writes it once it accepts connections.
start_x_display() {
  local size=${1:-1280x1024x24}
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp >"$artefacts/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  # The number is whole once its line has ended.
  for _ in $(seq 100); do [ "$(wc -l <"$work/display")" -ge 1 ] && break; sleep 0.1; done
  [ "$(wc -l <"$work/display")" -ge 1 ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$work/display")"
  xdpyinfo >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
}

start_window_manager() {
  # Now and then, on a busy machine, the window manager cannot open a display that has just come up:
  # it is started again then.
  local wm
  for attempt in 1 2 3; do
    openbox >>"$artefacts/openbox.log" 2>&1 &
    wm=$!
    pids+=("$wm")
    for _ in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    echo "window manager, attempt $attempt, did not start" >>"$artefacts/openbox.log"
    sleep 1
  done
  fail "the window manager did not start"
}

# Polls until a visible window with exactly this title exists; prints its id.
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

# Sets OUTER to "left,top widthxheight" of the window's frame, EXT_TOP to the frame's top, and
# CLIENT_X, CLIENT_Y to the client area's corner on the screen.
outer_bounds() {
  local win=$1 info x y w h l r t b
  info=$(xwininfo -id "$win")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
  h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
  read -r l r t b < <(xprop -id "$win" _NET_FRAME_EXTENTS | grep -o '[0-9]\+' | tr '\n' ' '; echo)
  l=${l:-0}; r=${r:-0}; t=${t:-0}; b=${b:-0}
  OUTER="$((x - l)),$((y - t)) $((w + l + r))x$((h + t + b))"
  EXT_TOP=$t
  CLIENT_X=$x
  CLIENT_Y=$y
}

wait_framed() {
  local win=$1
  for _ in $(seq 50); do
    xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && return 0
    sleep 0.1
  done
  return 1
}

# Polls until the frame has the bounds wanted; OUTER then holds the last bounds seen.
wait_bounds() {
  local win=$1 wanted=$2
  for _ in $(seq "${3:-50}"); do
    outer_bounds "$win"
    [ "$OUTER" = "$wanted" ] && return 0
    sleep 0.1
  done
  return 1
}

# Polls until the frame keeps the same bounds for half a second.
wait_settled() {
  local win=$1 last="" same=0
  for _ in $(seq 60); do
    outer_bounds "$win"
    if [ "$OUTER" = "$last" ]; then same=$((same + 1)); else same=0; last=$OUTER; fi
    [ "$same" -ge 5 ] && return 0
    sleep 0.1
  done
  return 1
}

is_maximized() {
  xprop -id "$1" _NET_WM_STATE | grep -q "_NET_WM_STATE_MAXIMIZED_VERT"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  with_wm=1
  if [ "${1:-}" = --bare ]; then
    with_wm=0
    shift
  fi
  [ $# -ge 3 ] || { echo "usage: $0 [--bare] <name> <artefact folder> <command...>" >&2; exit 2; }
  begin_session "$1" . "$2"
  shift 2
  start_x_display 1280x1024x24
  [ "$with_wm" = 0 ] || start_window_manager
  "$@"
fi
