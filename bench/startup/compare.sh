#!/usr/bin/env bash
# Start-up, side by side with ffmpeg and GStreamer; in each of ROUNDS rounds (default 3) the sides run one after
# the other on the same CPUs, and each figure is the min-max over the rounds (ratios: min-max of the per-round
# ratios, peer over ours: above 1 ours is quicker). All times in ms from the moment the program is spawned.
#
# startup-window: a desktop start on an X server (Xvfb, no window manager), 320x240 test pictures at 30 fps:
#   ours: the window first painted, the driver connected (the capture commands work), the first preview frame
#   painted (the built-in test pattern; milestones from VIDOLAN_TRACE_STARTUP); ffplay: its first frame shown
#   (testsrc2 from lavfi, its status line once its clock runs); GStreamer: the first frame put on the window
#   (videotestsrc ! ximagesink, from its debug log). The peers have no window before their first frame.
# record-start: from `vidolan --record` (or ffmpeg, gst-launch starting the same recording: 320x240 RGB24 at
#   30 fps from a test source, stored as it comes in an AVI file, 3 s) to the first frame that a reader finds in
#   the file, checked by ffprobe on a copy taken at that moment (bench/startup/startup.py says how). Ours is
#   durable then (on the disk); the peers' frame is only in the page cache.
# Usage: [LINES="window record"] bench/startup/compare.sh <build-dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../sidebyside.sh"
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
program="$build/vidolan"
[ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
rounds="${ROUNDS:-3}"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/startup-bench-XXXXXX")"
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
probe() { python3 "$here/startup.py" "$@"; }
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" "$2"; }

lines="${LINES:-window record}"
SPREAD_FORMAT=%.0f

# --- the window
if [[ " $lines " == *" window "* ]]; then
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$scratch/display")"
home="$scratch/home"
mkdir -p "$home/config/vidolan" "$home/runtime"
chmod 700 "$home/runtime"
echo testpattern >"$home/config/vidolan/drivers"
painted=() connected=() frame=() ffplay=() gst=()
for ((r = 0; r < rounds; r++)); do
  probe window "$scratch/w" -- env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$home" \
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb VIDOLAN_TRACE_STARTUP=1 \
    "$program"
  painted+=("$(field painted "$scratch/w")") connected+=("$(field connected "$scratch/w")")
  frame+=("$(field frame "$scratch/w")")
  probe window "$scratch/w" -- env SDL_AUDIODRIVER=dummy ffplay -hide_banner -an -f lavfi -i testsrc2=size=320x240:rate=30
  ffplay+=("$(field frame "$scratch/w")")
  probe window "$scratch/w" -- env GST_DEBUG=ximagesink:6 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 videotestsrc is-live=true ! \
    video/x-raw,width=320,height=240,framerate=30/1 ! videoconvert ! ximagesink
  gst+=("$(field frame "$scratch/w")")
done
echo "startup-window: ours window painted $(spread "${painted[@]}") ms, driver connected $(spread "${connected[@]}") ms, first preview frame painted $(spread "${frame[@]}") ms; ffplay first frame shown $(spread "${ffplay[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${ffplay[*]}" "${frame[*]}")x), GStreamer first frame on the window $(spread "${gst[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${gst[*]}" "${frame[*]}")x); from spawn, on Xvfb, 320x240 test pictures, $rounds rounds side by side"
kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null || true
xvfb=
unset DISPLAY
fi

# --- the recording
[[ " $lines " == *" record "* ]] || exit 0
mkdir -p "$scratch/config"
cat >"$scratch/settings" <<SETTINGS
session1.flags = 0x3
session1.fileCount = 1
session1.frameRate = 30
session1.file1.name = $scratch/ours.avi
session1.file1.limit = 3
SETTINGS
o=() f=() g=() reads=()
for ((r = 0; r < rounds; r++)); do
  probe file "$scratch/r" "$scratch/ours.avi" -- env XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen \
    "$program" --record --video-only --no-prompt --settings "$scratch/settings"
  o+=("$(field frame "$scratch/r")") reads+=("ours:$(field read "$scratch/r")")
  probe file "$scratch/r" "$scratch/ff.avi" -- ffmpeg -nostdin -v error -y -re -f lavfi -i testsrc2=size=320x240:rate=30 \
    -t 3 -c:v rawvideo -pix_fmt bgr24 -f avi "$scratch/ff.avi"
  f+=("$(field frame "$scratch/r")") reads+=("ffmpeg:$(field read "$scratch/r")")
  probe file "$scratch/r" "$scratch/gst.avi" -- gst-launch-1.0 -q videotestsrc is-live=true num-buffers=90 ! \
    video/x-raw,format=BGR,width=320,height=240,framerate=30/1 ! avimux ! filesink location="$scratch/gst.avi"
  g+=("$(field frame "$scratch/r")") reads+=("gst:$(field read "$scratch/r")")
done
echo "record-start: ours $(spread "${o[@]}") ms from --record to the first frame a reader finds in the file (durable then), ffmpeg $(spread "${f[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${f[*]}" "${o[*]}")x), GStreamer $(spread "${g[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${g[*]}" "${o[*]}")x); 320x240 RGB24 at 30 fps from a test source into an AVI file, $rounds rounds side by side; frames ffprobe read from the copy taken then: ${reads[*]}"
