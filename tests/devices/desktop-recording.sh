#!/usr/bin/env bash
# The program in its window on an X server (Xvfb, openbox), driven from the keyboard as a user would: File >
# Capture > Video & Audio Interleave, OK to the prompt, OK to the summary, File > Exit. The session (from
# SETTINGS) records into HOME/Videos; the caller checks the file.
#   desktop-recording.sh PROGRAM HOME SETTINGS
set -uo pipefail
program=$1 home=$2 settings=$3
for tool in Xvfb openbox wmctrl xdotool; do
  command -v "$tool" >/dev/null || { echo "desktop-recording: $tool is missing (scripts/install-deps installs it)"; exit 2; }
done

display=""
for n in $(seq 120 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  x_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$x_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "desktop-recording: no X server could be started"; exit 2; }
export DISPLAY=$display
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
pid=""
# The program goes with the script, whatever ends it, so it never holds the camera for the tests after it.
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; kill "$wm_pid" "$x_pid" 2>/dev/null' EXIT
trap 'exit 1' TERM INT
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done

# The X id of the first window whose whole title matches the regular expression, waiting up to $2 seconds.
window_id() {
  local id desktop host title
  for _ in $(seq $(($2 * 10))); do
    while read -r id desktop host title; do
      [[ "$title" =~ ^($1)$ ]] && { echo "$id"; return; }
    done < <(wmctrl -l)
    sleep 0.1
  done
}
type_keys() { # window, keys...
  local id=$1
  shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  sleep 1
  xdotool key --clearmodifiers --delay 700 "$@"
}
step() { echo "desktop-recording: $*"; }

env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_VIDEOS_DIR="$home/Videos" QT_QPA_PLATFORM=xcb \
  "$program" --settings "$settings" >"$home/output" 2>&1 &
pid=$!
main=$(window_id 'Vidolan - .*Version: .*' 60)
[ -n "$main" ] || { step "no main window with a driver: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|')"; kill "$pid"; exit 1; }
step "main window: $(wmctrl -l | grep "$main" | cut -d' ' -f5-)"
sleep 2 # the live picture starts
# A menu that opens slower than the keys come (an emulated machine under load) loses them: close it, try again.
for attempt in 1 2 3; do
  type_keys "$main" alt+f Right v
  ready=$(window_id 'Ready' 40)
  [ -n "$ready" ] && break
  step "no prompt after the keys (attempt $attempt)"
  type_keys "$main" Escape Escape
done
[ -n "$ready" ] || { step "no prompt: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|')"; kill "$pid"; exit 1; }
type_keys "$ready" Return
summary=$(window_id 'Status Summary' 120)
[ -n "$summary" ] || { step "no summary: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|')"; kill "$pid"; exit 1; }
step "the summary box is up"
type_keys "$summary" Return
sleep 1
type_keys "$main" alt+f x
for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  step "still running after Exit"
  exit 1
fi
wait "$pid"
status=$?
pid=""
step "exit status $status"
exit $status
