#!/usr/bin/env bash
# From the capture command to the first frame in the file: `vidolan --record` against ffmpeg and GStreamer
# starting the same recording (320x240 RGB24 at 30 fps from a test source, stored as it comes in an AVI file, 3 s),
# side by side: in each of ROUNDS rounds (default 3) the three run one after the other. A poller (every 2 ms)
# reads the file's first 256 KB and notes when a video chunk with data first lies behind its 'movi': for ours,
# the last time that happens, since the program records a short sample into the same file before it starts the
# recording (the sample is measured and the file made anew), and a frame joins the file at the writer's first
# refresh (up to 1 s later: until then the chunks are veiled from readers), when it is also durable; the peers'
# frame is only in the page cache. Figures in ms as min-max, ratios as min-max of per-round
# ratios (peer over ours: above 1 ours is quicker).
# Usage: bench/startup/compare.sh <build-dir>; prints one line: record-start: ...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../sidebyside.sh"
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
program="$build/vidolan"
[ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
rounds="${ROUNDS:-3}"
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/startup-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config"
cat >"$scratch/settings" <<SETTINGS
session1.flags = 0x3
session1.fileCount = 1
session1.frameRate = 30
session1.file1.name = $scratch/ours.avi
session1.file1.limit = 3
SETTINGS

# Milliseconds from the start of the command to the (last) first frame in FILE.
first_frame_ms() { # file command...
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
path, cmd = sys.argv[1], sys.argv[2:]
try: os.unlink(path)
except FileNotFoundError: pass
def has_frame():
    try:
        with open(path, 'rb') as f: b = f.read(262144)
    except OSError: return False
    movi = b.find(b'movi')
    for tag in (b'00dc', b'00db'):  # compressed or not, as each writer names raw frames
        at = b.find(tag, movi + 4 if movi >= 0 else len(b))
        while at >= 0 and at + 8 <= len(b):
            if int.from_bytes(b[at + 4:at + 8], 'little') > 0: return True
            at = b.find(tag, at + 4)
    return False
t0 = time.monotonic()
p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
seen, first = False, None
while p.poll() is None:
    now = has_frame()
    if now and not seen: first = time.monotonic()
    seen = now
    time.sleep(0.002)
print('%.0f' % ((first - t0) * 1000) if first else 'nan')
PY
}

o=() f=() g=()
for ((r = 0; r < rounds; r++)); do
  o+=("$(XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=offscreen first_frame_ms "$scratch/ours.avi" \
    "$program" --record --video-only --no-prompt --settings "$scratch/settings")")
  f+=("$(first_frame_ms "$scratch/ff.avi" ffmpeg -nostdin -v error -y -re -f lavfi -i testsrc2=size=320x240:rate=30 \
    -t 3 -c:v rawvideo -pix_fmt bgr24 -f avi "$scratch/ff.avi")")
  g+=("$(first_frame_ms "$scratch/gst.avi" gst-launch-1.0 -q videotestsrc is-live=true num-buffers=90 ! \
    video/x-raw,format=BGR,width=320,height=240,framerate=30/1 ! avimux ! filesink location="$scratch/gst.avi")")
done
SPREAD_FORMAT=%.0f
echo "record-start: ours $(spread "${o[@]}") ms from --record to the first frame in the file (after its sample; durable then), ffmpeg $(spread "${f[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${f[*]}" "${o[*]}")x), GStreamer $(spread "${g[@]}") ms ($(SPREAD_FORMAT=%.2f ratios "${g[*]}" "${o[*]}")x); 320x240 RGB24 at 30 fps from a test source into an AVI file, $rounds rounds side by side"
