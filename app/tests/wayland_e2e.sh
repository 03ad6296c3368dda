#!/usr/bin/env bash
# The program on a real Wayland compositor, weston's headless backend with Xwayland: started as a
# user starts it (through Xwayland) and started natively (QT_QPA_PLATFORM=wayland). Each start
# plays, shows every box and the chooser, answers the close question No and then Yes, and the
# settings file is compared whole after the close: natively the saved Left and Top are written back
# as they were read, since a Wayland client is never told where its window is.
# Usage: wayland_e2e.sh <program folder> <artefact folder>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
skip_unless_installed weston Xwayland xdotool dbus-run-session
skip_without_pyatspi
qt_plugins=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null \
  || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
compgen -G "$qt_plugins/platforms/libqwayland*.so" >/dev/null \
  || skip "Qt's Wayland platform (qt6-wayland) is not installed"

own_session_bus ORV14_WAYLAND_BUS "$@"
begin_session wayland "$@"
: >"$artefacts/program.log"

unset DISPLAY
export XDG_RUNTIME_DIR="$work/run" XDG_SESSION_TYPE=wayland
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=headless-backend.so --socket=orv14 --width=1280 --height=1024 --use-pixman \
  --idle-time=0 --xwayland >"$artefacts/weston.log" 2>&1 &
pids+=($!)
xdisplay=
for _ in $(seq 100); do
  xdisplay=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$artefacts/weston.log")
  [ -S "$XDG_RUNTIME_DIR/orv14" ] && [ -n "$xdisplay" ] && break
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/orv14" ] && [ -n "$xdisplay" ] || fail "weston did not start"
export WAYLAND_DISPLAY=orv14

copy_program "$work/prog"
ini="$prog/orv14ini.txt"

settings() {
  printf '%s\n' "[Please Note]" "1=You can run ORV14 with no ini file to rebuild a basic file" \
    "[WindowPosnEtc]" "Left=$1" "Top=$2" "Width=440" "Height=580" "WinState=wsNormal" \
    "[Images]" "Stretch=Yes" "[Questions]" "Where=$prog/"
}

play() {
  /usr/bin/python3 "$here/wayland_e2e.py" --folder "$prog/" --log "$artefacts/program.log" \
    "${@:2}" || fail "$1: the program did not play and close as on X11"
}

# As a user starts it on a Wayland desktop: through Xwayland, where it can place its window.
settings 333 222 >"$ini"
DISPLAY=$xdisplay play "the start through Xwayland" --through-xwayland
cp "$ini" "$artefacts/after-xwayland.txt"
diff <(settings 333 222) "$ini" >&2 || fail "through Xwayland: the settings file differs"

# Natively: Left and Top cannot be known, and are written back as read.
settings 1234 -56 >"$ini"
QT_QPA_PLATFORM=wayland play "the native start"
cp "$ini" "$artefacts/after-native.txt"
diff <(settings 1234 -56) "$ini" >&2 || fail "natively: the settings file differs"

echo "Wayland E2E passed"
