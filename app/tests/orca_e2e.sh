#!/usr/bin/env bash
# What a player hears from Orca, the screen reader, while playing by keys alone: Xvfb with a window
# manager, a session bus of its own with the accessibility bus, speech-dispatcher speaking through
# libao's null driver (nothing waits for a sound card), and Orca logging every utterance to its
# debug file. orca_e2e.py plays and reads the log.
# Usage: orca_e2e.sh <program folder> <artefact folder>
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
skip_unless_installed orca speech-dispatcher script dbus-run-session Xvfb openbox xdotool flock pgrep
skip_without_pyatspi
own_session_bus ORV14_ORCA_BUS "$@"
begin_session orca "$@"
start_x_session 1280x1024x24

# Orca allows one of itself per user on the whole machine, and its --replace kills the others: so
# runs of this test wait for each other here, and a screen reader the user has running is left
# alone. The lock is the script's own: what it starts does not hold it.
exec 9>"${TMPDIR:-/tmp}/orv14-orca-e2e.lock"
flock -w 600 9 || fail "another run of this test held the lock for ten minutes"
for _ in $(seq 50); do pgrep -u "$(id -u)" -x orca >/dev/null || break; sleep 0.1; done
if pgrep -u "$(id -u)" -x orca >/dev/null; then
  echo "SKIPPED: an Orca of this user is running, and it is not ours to replace"
  exit 77
fi

# A home of its own: Orca's first-run settings, libao's choice of driver, speech-dispatcher's.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
echo "default_driver=null" >"$HOME/.libao"
echo 'AudioOutputMethod "libao"' >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"

# speech-dispatcher started here, so that its process is ours to end; Orca finds it by its address.
socket="$work/speechd.sock"
speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
  --socket-path "$socket" --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
  --log-dir "$artefacts" --log-level 2 >"$artefacts/speechd.out" 2>&1 9>&- &
pids+=($!)
export SPEECHD_ADDRESS="unix_socket:$socket"
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
[ -S "$socket" ] || fail "speech-dispatcher did not start"

# Orca writes its debug file through Python's buffer, which a file keeps for kilobytes but a
# terminal empties at each line: so the file is a terminal, that of `script`, which copies each
# line to the log as it comes.
orca_log="$artefacts/orca-debug.log"
script --quiet --flush --command "exec orca --user-prefs '$work/orca' \
  --debug-file /dev/stdout" "$orca_log" </dev/null >/dev/null 2>&1 9>&- &
pids+=($!)
# Orca itself, the child of `script`, is ended by its own id too.
for _ in $(seq 50); do
  orca_pid=$(ps -o pid= --ppid "${pids[-1]}" | tr -d ' ')
  [ -n "$orca_pid" ] && break
  sleep 0.1
done
[ -n "$orca_pid" ] || fail "Orca did not start"
pids+=("$orca_pid")

copy_program "$work/prog"
/usr/bin/python3 "$here/orca_e2e.py" --folder "$prog/" --orca-log "$orca_log" \
  --log "$artefacts/program.log" 9>&- || fail "Orca did not say what the window shows"
echo "Orca E2E passed"
