#!/usr/bin/env bash
# The real program on a desktop, as a user meets it: an X server (Xvfb) with a window manager (openbox), the
# test-pattern driver, and input through the window manager and the keyboard. With accessibility on, the program
# also runs in a session bus with the accessibility bus (as under a screen reader); with it off, without either.
# Then the program as installed: its desktop entry and metadata validated, its icons, and the entry starting it.
#   DesktopTest.sh PROGRAM BUILD-DIRECTORY
set -uo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$2"

for tool in Xvfb openbox wmctrl xdotool xprop xwininfo dbus-run-session desktop-file-validate appstreamcli gio identify; do
  command -v "$tool" >/dev/null || { echo "DesktopTest: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done
atspi_launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$atspi_launcher" ] || { echo "DesktopTest: $atspi_launcher is missing (at-spi2-core)"; exit 1; }

work="$(mktemp -d)"
display=""
cleanup() {
  [ -n "$display" ] && kill "$wm_pid" "$x_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# An X server on a free display number, and the window manager on it.
for n in $(seq 120 180); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  x_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$x_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "DesktopTest: no X server could be started"; exit 1; }
export DISPLAY="$display"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || { echo "DesktopTest: the window manager did not start"; exit 1; }

passed=0
failed=0
pass() { echo "ok:   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }

# The X id of the first window whose whole title matches the extended regular expression (empty when none
# within 10 s).
window_id() {
  local id="" desktop host title
  for _ in $(seq 100); do
    while read -r id desktop host title; do
      [[ "$title" =~ ^($1)$ ]] && { echo "$id"; return; }
    done < <(wmctrl -l)
    sleep 0.1
  done
}

# Starts the program in its own settings folder; sets $pid (what to wait for) and $home.
start_program() { # accessibility: on|off
  home="$work/home-$RANDOM"
  mkdir -p "$home/config/vidolan" "$home/runtime"
  chmod 700 "$home/runtime"
  echo testpattern >"$home/config/vidolan/drivers"
  local -a env=(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb)
  if [ "$1" = on ]; then
    "${env[@]}" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- bash -c \
      '"$0" --launch-immediately >/dev/null 2>&1 & exec "$1"' "$atspi_launcher" "$program" \
      >"$home/output" 2>&1 &
  else
    "${env[@]}" "$program" >"$home/output" 2>&1 &
  fi
  pid=$!
}

# Waits up to 10 s for the program to end; sets $status to its exit status (or "still running" after killing it).
wait_for_exit() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status="still running"
    return
  fi
  wait "$pid"
  status=$?
}

main_window() { window_id 'Vidolan - Vidolan Test Pattern Version: [0-9.]+'; }

# Keys typed into the window, as the user would with the window manager's focus on it.
type_keys() { # window, keys...
  local id="$1"
  shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  sleep 0.3
  xdotool key --clearmodifiers --delay 250 "$@"
}

end_by() { # how: exit|close|sigterm
  local id
  id="$(main_window)"
  [ -n "$id" ] || { echo "no main window"; return; }
  case "$1" in
  exit) type_keys "$id" alt+f x ;;
  close) wmctrl -ic "$id" ;;
  sigterm) kill -TERM "$(xprop -id "$id" _NET_WM_PID | awk '{print $3}')" ;;
  esac
}

# Titles are exactly the texts the program sets, with nothing of the toolkit's appended.
start_program off
if [ -n "$(main_window)" ] && [ -n "$(window_id 'Capture Status')" ]; then
  pass "titles: the main window's and the status window's are the program's own"
else
  fail "titles: not the program's own: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|')"
fi
end_by exit
wait_for_exit

for accessibility in off on; do
  for how in exit close sigterm; do
    start_program "$accessibility"
    end_by "$how"
    wait_for_exit
    if [ "$status" = 0 ]; then
      pass "ended by $how, accessibility $accessibility: exit status 0"
    else
      fail "ended by $how, accessibility $accessibility: exit status $status"
      sed 's/^/      /' "$home/output" | tail -5
    fi
  done
done

# The user may resize the main window: it keeps the size given (the live picture scales with it).
start_program off
main="$(main_window)"
# The start-up fit to the video may still come after a first resize on a busy machine: the user tries again, and
# the size must then stay.
window_size() { xwininfo -id "$main" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }
for attempt in 1 2 3 4 5; do
  sleep 1
  xdotool windowsize "$main" 900 500
  for _ in $(seq 30); do [ "$(window_size)" = 900x500 ] && break; sleep 0.1; done
  sleep 1
  size="$(window_size)"
  [ "$size" = 900x500 ] && break
done
if [ "$size" = 900x500 ]; then pass "resize: the window keeps the size given"; else fail "resize: the window is $size, not 900x500"; fi
end_by exit
wait_for_exit

# A signal while a dialog is open ends the dialog's run too.
start_program off
main="$(main_window)"
type_keys "$main" alt+h a
about="$(window_id 'About Vidolan')"
if [ -z "$about" ]; then
  fail "sigterm with the About box open: the box did not open"
else
  kill -TERM "$(xprop -id "$main" _NET_WM_PID | awk '{print $3}')"
  wait_for_exit
  if [ "$status" = 0 ]; then pass "sigterm with the About box open: exit status 0"; else fail "sigterm with the About box open: exit status $status"; fi
fi

# The status window's close box, through the window manager: the window goes, and the display choice becomes
# None (File > Save Settings writes it down), while the program goes on.
start_program off
main="$(main_window)"
status_window="$(window_id 'Capture Status')"
if [ -z "$main" ] || [ -z "$status_window" ]; then
  fail "status window close: the windows did not appear"
else
  wmctrl -ic "$status_window"
  for _ in $(seq 50); do
    xwininfo -id "$status_window" 2>/dev/null | grep -q IsViewable || break
    sleep 0.1
  done
  if xwininfo -id "$status_window" 2>/dev/null | grep -q IsViewable; then
    fail "status window close: the window stays after the window manager's close"
  else
    type_keys "$main" alt+f s
    box="$(window_id 'Vidolan')"
    [ -n "$box" ] && type_keys "$box" Return
    if grep -qx 'options.statusDisplay = 2' "$home/config/vidolan/settings" 2>/dev/null; then
      pass "status window close: hidden, and the display is None"
    else
      fail "status window close: the saved display is not None ($(grep statusDisplay "$home/config/vidolan/settings" 2>&1))"
    fi
  fi
fi
end_by exit
wait_for_exit
[ "$status" = 0 ] || fail "status window close: the program then ended with $status"

# Installed under a prefix of its own: the desktop entry and the AppStream metadata pass their validators, the icon
# is there as SVG and at the usual sizes, the entry starts the program from the home folder, and Help > Readme
# there opens the installed copy.
prefix="$work/prefix"
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "install: $(tail -3 "$work/install.log")"
else
  entry="$prefix/share/applications/org.halvorsk.Vidolan.desktop"
  if out="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$out" ]; then
    pass "desktop entry: desktop-file-validate finds nothing"
  else
    fail "desktop entry: $out"
  fi
  if out="$(appstreamcli validate --no-net "$prefix/share/metainfo/org.halvorsk.Vidolan.metainfo.xml" 2>&1)"; then
    pass "metainfo: appstreamcli validate passes"
  else
    fail "metainfo: $out"
  fi
  icons_ok=1
  grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/vidolan.svg" 2>/dev/null || icons_ok=0
  for size in 16 22 24 32 48 64 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/vidolan.png"
    [ "$(identify -format %wx%h "$png" 2>/dev/null)" = "${size}x${size}" ] || { icons_ok=0; echo "      $png"; }
  done
  if [ "$icons_ok" = 1 ]; then pass "icons: scalable SVG and PNGs of 16 to 256 pixels"; else fail "icons: missing or of the wrong size"; fi

  # The desktop's viewer, standing in: it writes down what it was asked to open.
  mkdir -p "$work/viewer"
  printf '#!/bin/sh
echo "$@" >> "%s/viewer.log"
' "$work" >"$work/viewer/xdg-open"
  chmod +x "$work/viewer/xdg-open"
  home="$work/installed-home"
  mkdir -p "$home/config/vidolan" "$home/runtime"
  chmod 700 "$home/runtime"
  echo testpattern >"$home/config/vidolan/drivers"
  (cd "$home" && env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb PATH="$work/viewer:$prefix/bin:$PATH" \
    gio launch "$entry" >"$work/launch.log" 2>&1)
  main="$(main_window)"
  if [ -z "$main" ]; then
    fail "desktop entry: starting it shows no main window ($(cat "$work/launch.log"))"
  else
    pass "desktop entry: it starts the installed program"
    pid="$(xprop -id "$main" _NET_WM_PID | awk '{print $3}')"
    type_keys "$main" alt+h Return
    for _ in $(seq 50); do [ -s "$work/viewer.log" ] && break; sleep 0.1; done
    if grep -q "$prefix/share/doc/vidolan/readme.txt" "$work/viewer.log" 2>/dev/null; then
      pass "help: Readme from the home folder opens the installed copy"
    else
      fail "help: Readme opened $(cat "$work/viewer.log" 2>/dev/null) instead of the installed copy"
    fi
    type_keys "$main" alt+f x
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "desktop entry: the program did not end by File > Exit"; }
  fi
fi

echo "DesktopTest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
