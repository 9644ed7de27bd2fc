#!/usr/bin/env bash
# The real program on a desktop, as a user meets it: an X server (Xvfb) with a window manager (openbox), the
# test-pattern driver, and input through the window manager and the keyboard. With accessibility on, the program
# also runs in a session bus with the accessibility bus (as under a screen reader); with it off, without either.
# Then the program as installed: its desktop entry and metadata validated, its icons, and the entry starting it.
#   DesktopTest.sh PROGRAM BUILD-DIRECTORY
set -uo pipefail
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
# In a sanitizer build the whole program's leaks are not ours to judge here: the desktop's own libraries (D-Bus,
# Wayland) keep allocations to the end of the process. The unit tests keep leak detection.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
build="$2"

for tool in Xvfb openbox weston wmctrl xdotool xprop xwininfo dbus-run-session desktop-file-validate appstreamcli gio identify; do
  command -v "$tool" >/dev/null || { echo "DesktopTest: $tool is missing (scripts/install-deps installs it)"; exit 1; }
done
atspi_launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$atspi_launcher" ] || { echo "DesktopTest: $atspi_launcher is missing (at-spi2-core)"; exit 1; }
atspi_tool="$(dirname "$0")/atspi-tool.py"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "DesktopTest: Python's Atspi is missing (python3-gi, gir1.2-atspi-2.0)"; exit 1; }

work="$(mktemp -d)"
# Everything started here runs in a process group of its own (setsid), so that what a program leaves behind (the
# session bus, the accessibility bus and its registry daemon, which detach from their parent) ends with it.
groups=()
start_group() { # command...: starts it in the background as a group leader; sets $pid
  setsid "$@" &
  pid=$!
  groups+=("$pid")
}
end_group() { # leader: ends what is left of the group, politely first
  local leader="$1"
  kill -TERM -- "-$leader" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 -- "-$leader" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$leader" 2>/dev/null
}
cleanup() {
  local leader
  for leader in "${groups[@]}"; do end_group "$leader"; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An X server on a display number it picks itself (-displayfd takes the first free one atomically, so tests run
# at once on this machine never share a server), and the window manager on it.
start_group Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1
x_pid=$pid
for _ in $(seq 300); do
  [ "$(wc -l <"$work/display")" -ge 1 ] && break
  kill -0 "$x_pid" 2>/dev/null || break
  sleep 0.1
done
display=":$(head -1 "$work/display")"
[[ "$display" =~ ^:[0-9]+$ ]] || { echo "DesktopTest: no X server could be started"; exit 1; }
export DISPLAY="$display"
start_group openbox --sm-disable >/dev/null 2>&1
for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || { echo "DesktopTest: the window manager did not start"; exit 1; }

passed=0
failed=0
pass() { echo "ok:   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL: $1"; failed=$((failed + 1)); }

# Waits are for events, each up to 30 s: on a loaded machine a start with the accessibility bus alone takes seconds.
patience=300 # tenths of a second

# The X id of the first window whose whole title matches the extended regular expression (empty when none within
# the patience). Only the current program's windows count (those of its process group, when it has one): a
# window of the program before may linger in the window manager's list.
window_id() {
  local id="" desktop owner host title
  for _ in $(seq "$patience"); do
    while read -r id desktop owner host title; do
      [[ "$title" =~ ^($1)$ ]] || continue
      [ -z "$group" ] || [ "$(ps -o pgid= -p "$owner" 2>/dev/null | tr -d ' ')" = "$group" ] || continue
      echo "$id"
      return
    done < <(wmctrl -lp)
    sleep 0.1
  done
}

# Starts the program in its own settings folder and process group; sets $pid (what to wait for), $group and
# $home.
start_program() { # accessibility: on|off, then the program's arguments
  local accessibility="$1"
  shift
  home="$work/home-$RANDOM"
  mkdir -p "$home/config/vidolan" "$home/runtime"
  chmod 700 "$home/runtime"
  echo testpattern >"$home/config/vidolan/drivers"
  local -a env=(env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb)
  if [ "$accessibility" = on ]; then
    # The session bus's address is left in $home/bus, for the screen reader's view (atspi-tool.py).
    start_group "${env[@]}" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- bash -c \
      '"$0" --launch-immediately >/dev/null 2>&1 & echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus"; exec "$@"' \
      "$atspi_launcher" "$program" "$@" >"$home/output" 2>&1
  else
    start_group "${env[@]}" "$program" "$@" >"$home/output" 2>&1
  fi
  group=$pid
}

# Waits for the program to end; sets $status to its exit status (or "still running" after killing it). Then ends
# what it leaves in its group: the buses and the accessibility registry.
wait_for_exit() {
  for _ in $(seq "$patience"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    end_group "$group"
    wait "$pid" 2>/dev/null
    status="still running"
  else
    wait "$pid"
    status=$?
  fi
  end_group "$group"
}

main_window() { window_id 'Vidolan - Vidolan Test Pattern Version: [0-9.]+'; }

# How many of the program's menus are open: popups (override-redirect windows of the root) of the program's class
# that are mapped. Their window type says nothing sure: Qt marks a menu opened after a message box a normal window.
open_menus() {
  local w count=0
  for w in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    xwininfo -id "$w" 2>/dev/null | grep -q IsViewable || continue
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '"Vidolan"' && count=$((count + 1))
  done
  echo "$count"
}

# Keys typed into the window, as the user would with the window manager's focus on it.
type_keys() { # window, keys...
  local id="$1"
  shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers "$@"
}

# A menu command by the keyboard, as the user gives it: the menu's key, then each item's once its menu shows
# (alt+f Return o: File, its first item's submenu, and o in that).
menu_command() { # window, menu key, item keys...
  local id="$1" depth=0
  type_keys "$id" "$2"
  shift 2
  for key in "$@"; do
    depth=$((depth + 1))
    for _ in $(seq "$patience"); do [ "$(open_menus)" -ge "$depth" ] && break; sleep 0.1; done
    xdotool key --clearmodifiers "$key"
  done
}

end_by() { # how: exit|close|sigterm
  local id
  id="$(main_window)"
  [ -n "$id" ] || { echo "no main window"; return; }
  case "$1" in
  exit) menu_command "$id" alt+f x ;;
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
menu_command "$main" alt+h a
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
  for _ in $(seq "$patience"); do
    xwininfo -id "$status_window" 2>/dev/null | grep -q IsViewable || break
    sleep 0.1
  done
  if xwininfo -id "$status_window" 2>/dev/null | grep -q IsViewable; then
    fail "status window close: the window stays after the window manager's close"
  else
    menu_command "$main" alt+f s
    # Asked whether to start with these settings: No, the next start begins with the defaults.
    question="$(window_id 'Save Settings')"
    [ -n "$question" ] && type_keys "$question" alt+n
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

# During a recording the status window's title is the one place that says how to stop it: the window manager shows
# the whole title. Openbox's own drawing of the title on a window wide enough for it (a reference window with the
# same title) gives the width the text needs; the status window's title label must be at least as wide.
# The label of a client window: a mapped window in the title bar of the frame openbox puts around it.
title_label() { # client window
  local frame bar w
  frame="$(xwininfo -tree -id "$1" 2>/dev/null | awk '/Parent window id:/ {print $4}')"
  [ -n "$1" ] || return # (xwininfo without a window waits for a click)
  # The frame's title bar: its child at the top with children of its own, 8 to 40 pixels high.
  bar="$(xwininfo -tree -id "$frame" 2>/dev/null | awk -v client="$1" '
    /^     0x/ { split($0, g, /[ ]+[0-9]+x[0-9]+[+-]/); match($0, /[0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+/)
                 geometry = substr($0, RSTART, RLENGTH); split(geometry, n, /[x+-]/); id = $1 }
    /^        [0-9]+ child/ { if (id != client && n[2] >= 8 && n[2] < 40 && n[4] <= 2) { print id; exit } }')"
  [ -n "$bar" ] || return
  # The label is the widest of the windows there as high as a line of text (the rest are buttons and edges).
  xwininfo -tree -id "$bar" 2>/dev/null | awk '/^     0x/ {
      match($0, /[0-9]+x[0-9]+[+-]/); split(substr($0, RSTART, RLENGTH - 1), n, "x"); if (n[2] >= 8) print $1, n[1] }' |
    sort -k2 -nr | while read -r w _; do
      xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && { echo "$w"; break; }
    done
}
window_width() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | awk '/Width:/ {print $2}'; }
# The width of what is drawn in the window: from the first to the last column that differs from its last column.
ink_width() { # window
  [ -n "$1" ] || { echo 0; return; }
  import -window "$1" txt:- 2>/dev/null | awk -F'[,: ]+' '
    /^#/ { next }
    { x = $1; y = $2; match($0, /\([0-9]+,[0-9]+,[0-9]+/); split(substr($0, RSTART + 1, RLENGTH - 1), c, ",")
      grey[x, y] = (c[1] + c[2] + c[3]) / 3 / 257
      if (x > w) w = x; if (y > h) h = y }
    END { first = -1; last = -1
      for (x = 0; x <= w; ++x) for (y = 0; y <= h; ++y) { d = grey[x, y] - grey[w, y]; if (d > 40 || d < -40) { if (first < 0) first = x; last = x } }
      print (first < 0 ? 0 : last - first + 1) }'
}
# The width a title needs, read off a reference window while it is the only one: a window placed over it later
# would add its own pixels. Waits for the title to be drawn.
title_needs() { # reference client window
  local ink=0 try
  for try in $(seq 1 50); do
    ink="$(ink_width "$(title_label "$1")")"
    [ "${ink:-0}" -gt 0 ] && break
    sleep 0.1
  done
  echo $((${ink:-0} + 2))
}
stop_title='Hit Esc or RightMouse to Abort'
group=""
start_group xlogo -geometry 900x60+0+0 -title "$stop_title" # at the top, where no window covers its title
reference_group=$pid
reference="$(window_id "$stop_title")"
needed="$(title_needs "$reference")"
printf 'session1.flags = 0x2\nsession1.file1.limit = 100000\noptions.flags = 0xC8\n' >"$work/long-recording.settings"
start_program off --settings "$work/long-recording.settings"
main="$(main_window)"
xdotool windowactivate --sync "$main" >/dev/null 2>&1 # the focus there: both titles are drawn as inactive ones
menu_command "$main" alt+f Return o
status_window="$(window_id "$stop_title")"
if [ -z "$reference" ] || [ "$needed" -le 2 ] || [ -z "$status_window" ]; then
  fail "status window title: no reference title ($reference, $needed px) or no recording ($status_window)"
else
  for _ in $(seq "$patience"); do
    label="$(title_label "$status_window")"
    [ -n "$label" ] && [ "$(window_width "$label")" -ge "$needed" ] && break
    sleep 0.1
  done
  shown="$(window_width "$label")"
  if [ -n "$shown" ] && [ "$shown" -ge "$needed" ]; then
    pass "status window title: the whole '$stop_title' shows ($shown px for $needed)"
  else
    fail "status window title: '$stop_title' is cut: its label is ${shown:-no} px wide, the text needs $needed"
  fi
fi
type_keys "$main" Escape
summary="$(window_id 'Status Summary')"
[ -n "$summary" ] && type_keys "$summary" Return
end_by exit
wait_for_exit
[ "$status" = 0 ] || fail "status window title: the program then ended with $status"
end_group "$reference_group"

# The first minutes of a newcomer, as a screen reader sees them (the accessibility bus): the status line says
# why a capture records nothing, shows a recording's progress with the sound level and a Stop button, keeps
# where the files went; Save Still writes a PNG beside them; the title fits; Disconnect brings back the whole
# idle screen.
# Without DISPLAY: the accessibility library would take the bus from the X root window, where the first program's
# launcher may have left its own; the session bus names the program's.
atspi() { env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="$(cat "$home/bus" 2>/dev/null)" /usr/bin/python3 "$atspi_tool" "$@"; }
# The first line of the dump that matches the extended regular expression, waiting for it up to the patience.
seen() {
  local line end=$((SECONDS + patience / 10))
  while [ "$SECONDS" -le "$end" ]; do
    line="$(atspi dump 2>/dev/null | grep -E -m1 "$1")" && { echo "$line"; return 0; }
    sleep 0.1
  done
  return 1
}
seen_now() { atspi dump 2>/dev/null | grep -qE "$1"; } # without waiting
group=""
start_group xlogo -geometry 900x60+0+0 -title 'Vidolan - Vidolan Test Pattern Version: 3.0.0'
reference_group=$pid
reference="$(window_id 'Vidolan - Vidolan Test Pattern Version: 3.0.0')"
needed="$(title_needs "$reference")"
start_program on
main="$(main_window)"
if seen '^label\|No session is enabled \(Setup > Video Sessions\):\|Status\|' >/dev/null &&
  atspi press "menu item" "Video Only" && sleep 1 &&
  seen '^label\|File > Capture records nothing\.\|Progress\|' >/dev/null && ! seen_now '^alert\|'; then
  pass "no session: the status line says why nothing is recorded, without a box"
else
  fail "no session: the status line does not say it ($(atspi dump | grep -A2 'Status line' | tr '\n' ' '))"
fi
xdotool windowactivate --sync "$main" >/dev/null 2>&1
shown="$(window_width "$(title_label "$main")")"
if [ "$needed" -gt 2 ] && [ -n "$shown" ] && [ "$shown" -ge "$needed" ]; then
  pass "main window title: the whole title shows ($shown px for $needed)"
else
  fail "main window title: its label is ${shown:-no} px wide, the text needs $needed"
fi
end_group "$reference_group"
atspi press "menu item" "Disconnect Driver"
window_id 'Vidolan - No Capture Driver' >/dev/null
for _ in $(seq "$patience"); do [ "$(window_width "$main")" = 460 ] && break; sleep 0.1; done
if [ "$(window_width "$main")" = 460 ]; then
  pass "disconnect: the idle screen is 460 pixels wide again"
else
  fail "disconnect: the idle window is $(window_width "$main") pixels wide"
fi
atspi press "menu item" "Exit"
wait_for_exit
[ "$status" = 0 ] || fail "disconnect: the program then ended with $status"

# A minute at most, whatever goes wrong: the file cannot fill the disk.
printf 'session1.flags = 0x2\nsession1.file1.limit = 100000\nsession1.maxSessionMinutes = 1\noptions.flags = 0xC8\n' \
  >"$work/minute-recording.settings"
start_program on --settings "$work/minute-recording.settings"
main="$(main_window)"
atspi press "menu item" "Video & Audio Interleave"
recording="$(seen '^label\|Recording D:\\Capture0\.avi \(.*/Videos/Capture0\.avi\)\|Status\|')"
progress="$(seen '^label\|[0-9.]+ s, [0-9.]+ MB, [0-9.]+ (GB|MB) free, [0-9]+ dropped\|Progress\|')"
level="$(seen '^progress bar\|Sound level\|[^|]*\|[^|]*\|-?[0-9]+\|showing')"
stop="$(seen '^push button\|Stop\|.*\|showing')"
if [ -n "$recording" ] && [ -n "$progress" ] && [ -n "$stop" ] && [ -n "$level" ] &&
  [ "$(echo "$level" | cut -d'|' -f5)" -gt -60 ]; then
  pass "recording: the status line shows the file, its figures, the tone's level ($(echo "$level" | cut -d'|' -f5) dB) and Stop"
else
  fail "recording: the status line shows '$recording' '$progress' level '$level' stop '$stop'"
fi
atspi press "push button" "Stop"
if seen '^alert\|Status Summary\|' >/dev/null; then
  pass "recording: Stop ends it, and the summary follows"
else
  fail "recording: Stop did not end it"
fi
atspi press "push button" "OK"
after="$(seen '^label\|Recorded D:\\Capture0\.avi \(.*/Videos/Capture0\.avi\)\|Status\|')"
if [ -n "$after" ] && [ -s "$home/Videos/Capture0.avi" ] && ! seen_now '^push button\|Stop\|.*\|showing'; then
  pass "after the recording: the status line keeps where the file went"
else
  fail "after the recording: the status line shows '$(atspi dump | grep -A2 'Status line' | tr '\n' ' ')'"
fi
atspi press "menu item" "Save Still"
for _ in $(seq "$patience"); do [ -s "$home/Videos/Capture0-still1.png" ] && break; sleep 0.1; done
still="$(identify -format '%m %wx%h %k' "$home/Videos/Capture0-still1.png" 2>/dev/null)"
if [[ "$still" =~ ^PNG\ 320x240\ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 4 ]; then
  pass "save still: Capture0-still1.png beside the recording ($still colours)"
else
  fail "save still: '$still'"
fi
end_by exit
wait_for_exit
[ "$status" = 0 ] || fail "recording: the program then ended with $status"

# Without a display the window says how to record instead, and exits with 2 (Qt alone would abort).
message="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" "$program" 2>&1)"
code=$?
if [ "$code" = 2 ] && [ "$message" = "vidolan: no display; use --record to record without a window" ]; then
  pass "no display: exit status 2 and what to do"
else
  fail "no display: exit status $code, '$message'"
fi

# Under Wayland (weston's headless compositor): the window starts and records, driven by the screen reader.
wayland_runtime="$work/wayland"
mkdir -p "$wayland_runtime" && chmod 700 "$wayland_runtime"
start_group env XDG_RUNTIME_DIR="$wayland_runtime" weston --backend=headless-backend.so --socket=wayland-vidolan \
  --idle-time=0 >"$work/weston.log" 2>&1
weston_group=$pid
for _ in $(seq "$patience"); do [ -S "$wayland_runtime/wayland-vidolan" ] && break; sleep 0.1; done
printf 'session1.flags = 0x2\nsession1.file1.limit = 2\noptions.flags = 0x48\n' >"$work/short-recording.settings"
home="$work/home-wayland"
mkdir -p "$home/config/vidolan"
echo testpattern >"$home/config/vidolan/drivers"
start_group env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$wayland_runtime" WAYLAND_DISPLAY=wayland-vidolan QT_QPA_PLATFORM=wayland \
  QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 dbus-run-session -- bash -c \
  '"$0" --launch-immediately >/dev/null 2>&1 & echo "$DBUS_SESSION_BUS_ADDRESS" >"$HOME/bus"; exec "$@"' \
  "$atspi_launcher" "$program" --settings "$work/short-recording.settings" >"$home/output" 2>&1
pid=$!
group=$pid
if seen '^dialog\|Vidolan - Vidolan Test Pattern Version: [0-9.]+\|' >/dev/null; then
  atspi press "menu item" "Video Only"
  if seen '^alert\|Status Summary\|' >/dev/null && seen '^label\|Recorded D:\\Capture0\.avi' >/dev/null &&
    [ -s "$home/Videos/Capture0.avi" ]; then
    pass "wayland: the window starts under weston, records and sums up"
    atspi press "push button" "OK"
  else
    fail "wayland: no recording ($(atspi dump | grep -A2 'Status line' | tr '\n' ' '))"
  fi
  # The capture command takes no other command until it has finished after its summary.
  for _ in $(seq "$patience"); do seen_now '^alert\|' || break; sleep 0.1; done
  for _ in 1 2 3; do
    atspi press "menu item" "Exit"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || break
  done
else
  fail "wayland: no main window ($(tail -3 "$home/output" | tr '\n' ' '))"
fi
wait_for_exit
[ "$status" = 0 ] || fail "wayland: the program ended with $status ($(tail -3 "$home/output" | tr '\n' ' '))"
end_group "$weston_group"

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
  # gio starts the program and leaves it running: in the group started here, which the cleanup ends.
  start_group env -C "$home" -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb PATH="$work/viewer:$prefix/bin:$PATH" \
    gio launch "$entry" >"$work/launch.log" 2>&1
  group=$pid
  main="$(main_window)"
  if [ -z "$main" ]; then
    fail "desktop entry: starting it shows no main window ($(cat "$work/launch.log"))"
  else
    pass "desktop entry: it starts the installed program"
    pid="$(xprop -id "$main" _NET_WM_PID | awk '{print $3}')"
    menu_command "$main" alt+h Return
    for _ in $(seq "$patience"); do [ -s "$work/viewer.log" ] && break; sleep 0.1; done
    if grep -q "$prefix/share/doc/vidolan/readme.txt" "$work/viewer.log" 2>/dev/null; then
      pass "help: Readme from the home folder opens the installed copy"
    else
      fail "help: Readme opened $(cat "$work/viewer.log" 2>/dev/null) instead of the installed copy"
    fi
    menu_command "$main" alt+f x
    for _ in $(seq "$patience"); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "desktop entry: the program did not end by File > Exit"; }
  fi
fi

echo "DesktopTest: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
