#!/usr/bin/env bash
# The whole recording path against ffmpeg and GStreamer doing the same job, side by side: in each round ours,
# ffmpeg and GStreamer run one after the other (ROUNDS rounds, default 3), and every figure is the min-max over
# the rounds, each ratio the min-max of the per-round ratios (above 1: ours costs less). All pinned to the same
# two CPUs (CORES, default 0,1; the 4K line's four CORES4, default 0-3). RECORD_LINES picks lines (default all:
# passthrough yuy2 mjpeg 4k).
#
# The figure is CPU time (user + system, the kernel's I/O workers included) per frame to get the frames onto the
# disk and out of the memory:
#   ours      record_bench: File > Capture's path (capture loop on a virtual clock, stream writer, status window,
#             AVI file), its CPU around the recording alone, the frames handed out by a replaying driver that costs
#             nothing (as a camera's DMA), then `sync -d` of the file; the writer makes the data durable every
#             second as it goes (the program's power-cut protection: at most the last 2 s lost).
#   ffmpeg    the same frames as input, one thread, written as AVI, then `sync -d` and the file's pages dropped
#             (which our writer does not need: its data never enters the page cache), less the same command
#             reading the input to -f null: start-up, reading and parsing are not the job.
#   GStreamer gst-launch-1.0 filesrc ! (parser) ! avimux ! filesink, then the same sync and drop, less the same
#             pipeline into fakesink.
# The peers have no power-cut protection (one fdatasync at the end): ours does more for the same figure.
# Input: a camera-like clip made by ffmpeg (testsrc2 with temporal noise) at 1920x1080.
#   record-mjpg-passthrough: a camera's JPEG frames stored as they come (ffmpeg -c:v copy, GStreamer jpegparse).
#   record-yuy2: YUY2 frames stored as they come (ffmpeg -c:v copy of -f rawvideo, GStreamer rawvideoparse).
#   record-mjpeg: RGB24 frames compressed to MJPEG 4:2:2 (ffmpeg -c:v mjpeg, GStreamer jpegenc), the peers at the
#             coarsest quality whose luma PSNR against the source is at least ours; sizes per frame beside.
# Usage: bench/record/compare.sh <build-dir>; prints record-mjpg-passthrough:, record-yuy2:, record-mjpeg: and
# record-mjpeg-4k: lines (MJPEG_4K=0 leaves the last out).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../sidebyside.sh"
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/record/record_bench"
[ -x "$bench" ] || { echo "missing $bench: build the record_bench target" >&2; exit 1; }
for tool in ffmpeg gst-launch-1.0 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (ffmpeg, gstreamer1.0-tools, time)" >&2; exit 1; }
done
rounds="${ROUNDS:-3}"
cores="${CORES:-0,1}"
cores4="${CORES4:-0-3}" # the 4K line's four
lines="${RECORD_LINES:-passthrough yuy2 mjpeg 4k}" # which lines to run
want() { [[ " $lines " == *" $1 "* ]]; }
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/record-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
size=1920x1080
w=1920 h=1080
pin=(taskset -c "$cores")
noisy="testsrc2=size=$size:rate=30,noise=alls=6:allf=t"

# Ours: "cpu_ms_per_frame frames" of one recording, its file synced afterwards (counted).
ours_run() { # mode frames out [env...]
  local mode=$1 n=$2 out=$3
  shift 3
  rm -f "$out"
  sync
  local line sync_cpu
  line=$(env "$@" "${pin[@]}" "$bench" "$mode" "$out" "$n" 2>/dev/null)
  sync_cpu=$(cpu_of "${pin[@]}" sync -d "$out" | cut -d' ' -f1)
  awk -v l="$line" -v s="$sync_cpu" 'BEGIN { split(l, x, " "); printf "%.4f %d %.4f\n", x[2] / 1000 + s * 1000 / x[4], x[4], x[5] / 1000 }'
}
# A peer: CPU ms a frame of JOB (which writes $out) less BASE, over n frames.
peer_run() { # n out job base
  local n=$1 out=$2 job=$3 base=$4 j b
  rm -f "$out"
  sync
  j=$(cpu_of "${pin[@]}" bash -c "$job && sync -d '$out' && drop_cached '$out'" | cut -d' ' -f1)
  b=$(cpu_of "${pin[@]}" bash -c "$base" | cut -d' ' -f1)
  awk -v j="$j" -v b="$b" -v n="$n" 'BEGIN { printf "%.4f\n", (j - b) * 1000 / n }'
}
packets() { ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$1"; }
kb_per_frame() { awk -v b="$(stat -c %s "$1")" -v n="$2" 'BEGIN { printf "%.0f", b / n / 1000 }'; }
line_out() { # name what n ours ffmpeg gst ours_thread [rounds]
  echo "$1: ours $(spread $4) ms a frame (capture thread $(spread $7)), ffmpeg $(spread $5) ms ($(ratios "$5" "$4")x, median $(median_ratio "$5" "$4")x), GStreamer $(spread $6) ms ($(ratios "$6" "$4")x, median $(median_ratio "$6" "$4")x); $2; $3 frames, ${8:-$rounds} rounds side by side on CPUs $cores, the sides' order turned each round"
}
# Runs the sides of round $1 in an order turned by one each round, so that none always follows another.
in_turn() { # round side... (its locals are seen by the sides: names no side uses)
  local turn_round=$1 turn_i
  shift
  local turn_sides=("$@")
  for ((turn_i = 0; turn_i < ${#turn_sides[@]}; turn_i++)); do
    ${turn_sides[$(((turn_round + turn_i) % ${#turn_sides[@]}))]}
  done
}

# --- MJPG pass-through: a camera's JPEG frames stored as they come
if want passthrough; then
n=${FRAMES_COPY:-900}
ffmpeg -nostdin -v error -y -f lavfi -i "$noisy" -frames:v 30 -c:v mjpeg -q:v 3 -f mjpeg "$scratch/30.mjpeg"
for ((i = 0; i < n / 30; i++)); do cat "$scratch/30.mjpeg"; done >"$scratch/src.mjpeg"
cat "$scratch/src.mjpeg" >/dev/null
# The cheapest line, so the most exposed to a busy moment: more rounds (ROUNDS_COPY, default 3 more than ROUNDS).
copy_rounds="${ROUNDS_COPY:-$((rounds + 3))}"
o=() t=() f=() g=()
copy_ours() {
  read -r ms got thread < <(ours_run mjpg "$n" "$scratch/ours.avi" RECORD_SOURCE="$scratch/src.mjpeg")
  o+=("$ms") t+=("$thread")
}
copy_ffmpeg() {
  f+=("$(peer_run "$n" "$scratch/ff.avi" \
    "ffmpeg -nostdin -v error -y -threads 1 -f mjpeg -framerate 30 -i '$scratch/src.mjpeg' -c:v copy -f avi '$scratch/ff.avi'" \
    "ffmpeg -nostdin -v error -y -threads 1 -f mjpeg -framerate 30 -i '$scratch/src.mjpeg' -c copy -f null -")")
}
copy_gst() {
  g+=("$(peer_run "$n" "$scratch/gst.avi" \
    "gst-launch-1.0 -q filesrc location='$scratch/src.mjpeg' ! jpegparse ! capssetter caps=image/jpeg,framerate=30/1 ! avimux ! filesink location='$scratch/gst.avi'" \
    "gst-launch-1.0 -q filesrc location='$scratch/src.mjpeg' ! jpegparse ! fakesink")")
}
for ((r = 0; r < copy_rounds; r++)); do
  in_turn "$r" copy_ours copy_ffmpeg copy_gst
done
counts="frames in the files: ours $(packets "$scratch/ours.avi"), ffmpeg $(packets "$scratch/ff.avi"), GStreamer $(packets "$scratch/gst.avi")"
line_out record-mjpg-passthrough "the same $(kb_per_frame "$scratch/src.mjpeg" "$n") KB JPEG frames of a noisy 1080p clip stored as they come in an AVI file on the disk (ffmpeg -c:v copy, GStreamer jpegparse ! avimux), CPU a frame including the final sync; ours durable every second, the peers only at the end; $counts" \
  "$n" "${o[*]}" "${f[*]}" "${g[*]}" "${t[*]}" "$copy_rounds"
rm -f "$scratch"/*.mjpeg "$scratch"/*.avi
fi

# --- YUY2 stored as it comes
if want yuy2; then
n=${FRAMES:-300}
ffmpeg -nostdin -v error -y -f lavfi -i "$noisy" -frames:v 30 -pix_fmt yuyv422 -f rawvideo "$scratch/30.yuy2"
for ((i = 0; i < n / 30; i++)); do cat "$scratch/30.yuy2"; done >"$scratch/src.yuy2"
cat "$scratch/src.yuy2" >/dev/null
raw="-f rawvideo -pix_fmt yuyv422 -s $size -framerate 30 -i '$scratch/src.yuy2'"
o=() t=() f=() g=()
yuy2_ours() {
  read -r ms got thread < <(RECORD_SIZE=$size ours_run yuy2 "$n" "$scratch/ours.avi" RECORD_SOURCE="$scratch/src.yuy2")
  o+=("$ms") t+=("$thread")
}
yuy2_ffmpeg() {
  f+=("$(peer_run "$n" "$scratch/ff.avi" "ffmpeg -nostdin -v error -y -threads 1 $raw -c:v copy -f avi '$scratch/ff.avi'" \
    "ffmpeg -nostdin -v error -y -threads 1 $raw -c copy -f null -")")
}
yuy2_gst() {
  g+=("$(peer_run "$n" "$scratch/gst.avi" \
    "gst-launch-1.0 -q filesrc location='$scratch/src.yuy2' blocksize=$((w * h * 2)) ! rawvideoparse format=yuy2 width=$w height=$h framerate=30/1 ! avimux ! filesink location='$scratch/gst.avi'" \
    "gst-launch-1.0 -q filesrc location='$scratch/src.yuy2' blocksize=$((w * h * 2)) ! rawvideoparse format=yuy2 width=$w height=$h framerate=30/1 ! fakesink")")
}
for ((r = 0; r < rounds; r++)); do
  in_turn "$r" yuy2_ours yuy2_ffmpeg yuy2_gst
done
line_out record-yuy2 "1920x1080 YUY2 frames of a noisy clip (4 MB each) stored as they come in an AVI file on the disk (the same copy on every side: ffmpeg -c:v copy, GStreamer rawvideoparse ! avimux), CPU a frame including the final sync; ours durable every second, the peers only at the end" \
  "$n" "${o[*]}" "${f[*]}" "${g[*]}" "${t[*]}"
rm -f "$scratch"/*.yuy2 "$scratch"/*.avi
fi

# Quality of a compressed file, for the MJPEG lines: against src-top.bgr, the top-down frames of the size.
psnr_y() { # file: mean luma PSNR against the top-down source, frame by frame in order
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/src-top.bgr" \
    -lavfi "[0:v]settb=1/30,setpts=N[a];[1:v]settb=1/30,setpts=N[b];[a][b]psnr=stats_file=$scratch/psnr.log" -f null - 2>/dev/null
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_y:/) { split($i, a, ":"); v = a[2] == "inf" ? 100 : a[2]; s += v; n++ } }
    END { printf "%.2f\n", s / n }' "$scratch/psnr.log"
}

# --- MJPEG from RGB24
if want mjpeg; then
n=${FRAMES:-300}
# The driver's frames are bottom-up RGB24; the peers' input and the quality reference are the same frames top-down.
ffmpeg -nostdin -v error -y -f lavfi -i "$noisy" -frames:v 30 -pix_fmt bgr24 -f rawvideo "$scratch/30-top.bgr"
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/30-top.bgr" -vf vflip -f rawvideo "$scratch/30.bgr"
for ((i = 0; i < n / 30; i++)); do cat "$scratch/30.bgr"; done >"$scratch/src.bgr"
for ((i = 0; i < n / 30; i++)); do cat "$scratch/30-top.bgr"; done >"$scratch/src-top.bgr"
rgb="-f rawvideo -pix_fmt bgr24 -s $size -framerate 30 -i '$scratch/src-top.bgr'"
RECORD_SOURCE="$scratch/src.bgr" "$bench" mjpeg "$scratch/ours.avi" "$n" >/dev/null 2>&1
ours_psnr=$(psnr_y "$scratch/ours.avi")
ours_kb=$(kb_per_frame "$scratch/ours.avi" "$n")
# The coarsest setting of each peer at least as good as ours (ffmpeg -q:v 2 finest; jpegenc quality 100 finest).
q=2
for try in 2 3 4 5 6 7 8 10 12; do
  eval ffmpeg -nostdin -v error -y -threads 1 $rgb -c:v mjpeg -q:v $try -pix_fmt yuvj422p -f avi "'$scratch/probe.avi'"
  awk -v p="$(psnr_y "$scratch/probe.avi")" -v o="$ours_psnr" 'BEGIN { exit !(p >= o) }' && q=$try || break
done
# GStreamer's frames converted as a JPEG file is read (BT.601, full range) and in ours' 4:2:2: videoconvert's
# default (BT.709, limited range at this size) would be read back washed out.
jpeg_yuv="video/x-raw,format=Y42B,colorimetry=1:4:0:0"
gq=100
for try in 98 96 94 92 90 88 86 84 82 80 75 70; do
  gst-launch-1.0 -q filesrc location="$scratch/src-top.bgr" blocksize=$((w * h * 3)) ! rawvideoparse format=bgr width=$w height=$h \
    framerate=30/1 ! videoconvert ! $jpeg_yuv ! jpegenc quality=$try ! avimux ! filesink location="$scratch/probe.avi"
  awk -v p="$(psnr_y "$scratch/probe.avi")" -v o="$ours_psnr" 'BEGIN { exit !(p >= o) }' && gq=$try || break
done
rm -f "$scratch/probe.avi"
gst_job="gst-launch-1.0 -q filesrc location='$scratch/src-top.bgr' blocksize=$((w * h * 3)) ! rawvideoparse format=bgr width=$w height=$h framerate=30/1 ! videoconvert ! $jpeg_yuv ! jpegenc quality=$gq"
o=() t=() f=() g=()
mjpeg_ours() {
  read -r ms got thread < <(ours_run mjpeg "$n" "$scratch/ours.avi" RECORD_SOURCE="$scratch/src.bgr")
  o+=("$ms") t+=("$thread")
}
mjpeg_ffmpeg() {
  f+=("$(peer_run "$n" "$scratch/ff.avi" "ffmpeg -nostdin -v error -y -threads 1 $rgb -threads 1 -c:v mjpeg -q:v $q -pix_fmt yuvj422p -f avi '$scratch/ff.avi'" \
    "ffmpeg -nostdin -v error -y -threads 1 $rgb -c copy -f null -")")
}
mjpeg_gst() {
  g+=("$(peer_run "$n" "$scratch/gst.avi" "$gst_job ! avimux ! filesink location='$scratch/gst.avi'" \
    "gst-launch-1.0 -q filesrc location='$scratch/src-top.bgr' blocksize=$((w * h * 3)) ! rawvideoparse format=bgr width=$w height=$h framerate=30/1 ! fakesink")")
}
for ((r = 0; r < rounds; r++)); do
  in_turn "$r" mjpeg_ours mjpeg_ffmpeg mjpeg_gst
done
line_out record-mjpeg "1920x1080 RGB24 frames of a noisy clip compressed to MJPEG onto the disk in an AVI file, CPU a frame: ours at its default quality ${ours_kb} KB and luma PSNR ${ours_psnr} dB a frame; ffmpeg one thread -q:v $q (4:2:2) $(kb_per_frame "$scratch/ff.avi" "$n") KB $(psnr_y "$scratch/ff.avi") dB; GStreamer jpegenc quality=$gq (4:2:2, full range) $(kb_per_frame "$scratch/gst.avi" "$n") KB $(psnr_y "$scratch/gst.avi") dB" \
  "$n" "${o[*]}" "${f[*]}" "${g[*]}" "${t[*]}"
rm -f "$scratch"/*.bgr "$scratch"/*.avi
fi

{ [ "${MJPEG_4K:-1}" = 0 ] || ! want 4k; } && exit 0
# --- 4K MJPEG in real time on 4 CPUs: ours on the real clock (frames paced as a camera's) against ffmpeg with 4
# threads doing the same encode of the same frames, alternately, each round pinned to CPUs 0-3.
size=3840x2160
w=3840 h=2160
frames4k="${FRAMES_4K:-300}"
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=$size:rate=30,noise=alls=6:allf=t" -frames:v 30 -pix_fmt bgr24 \
  -f rawvideo "$scratch/src-top.bgr"
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/src-top.bgr" -vf vflip -f rawvideo "$scratch/src.bgr"
RECORD_SIZE=$size RECORD_SOURCE="$scratch/src.bgr" "$bench" mjpeg "$scratch/ours.avi" 30 >/dev/null 2>&1
ours_psnr=$(psnr_y "$scratch/ours.avi")
q=2
for try in 2 3 4 5 6 8; do
  ffmpeg -nostdin -v error -y -threads 4 -f rawvideo -pix_fmt bgr24 -s $size -r 30 -i "$scratch/src-top.bgr" \
    -c:v mjpeg -q:v $try -pix_fmt yuvj422p -f avi "$scratch/probe.avi"
  p=$(psnr_y "$scratch/probe.avi")
  [ "$try" = 2 ] && ff_psnr=$p
  awk -v p="$p" -v o="$ours_psnr" 'BEGIN { exit !(p >= o) }' && q=$try && ff_psnr=$p || break
done
loops=$(((frames4k + 29) / 30 - 1))
dropped=() oms=() omb=() fms=() ffps=() fmb=()
for ((r = 0; r < rounds; r++)); do
  rm -f "$scratch/ours.avi"
  sync
  line=$(RECORD_SIZE=$size RECORD_REAL_CLOCK=1 RECORD_SOURCE="$scratch/src.bgr" taskset -c "$cores4" "$bench" mjpeg "$scratch/ours.avi" "$frames4k" 2>/dev/null)
  s4=$(cpu_of taskset -c "$cores4" sync -d "$scratch/ours.avi" | cut -d' ' -f1)
  dropped+=("$(nth 6 "$line")/$(nth 8 "$line")")
  oms+=("$(awk -v l="$line" -v s="$s4" 'BEGIN { split(l, x, " "); printf "%.3f", x[2] / 1000 + s * 1000 / x[4] }')")
  omb+=("$(nth 10 "$line")")
  rm -f "$scratch/ff.avi"
  sync
  /usr/bin/time -f '%U %S %e %M' -o "$scratch/time4k" taskset -c "$cores4" bash -c 'ffmpeg -nostdin -v error -y -threads 4 \
    -filter_threads 4 -f rawvideo -pix_fmt bgr24 -s '$size' -r 30 -stream_loop "$2" -i "$0" -threads 4 -c:v mjpeg \
    -q:v "$3" -pix_fmt yuvj422p -f avi "$1" && sync -d "$1" && drop_cached "$1"' \
    "$scratch/src-top.bgr" "$scratch/ff.avi" "$loops" "$q" >/dev/null
  base=$(cpu_of taskset -c "$cores4" ffmpeg -nostdin -v error -y -threads 4 -f rawvideo -pix_fmt bgr24 -s $size -r 30 \
    -stream_loop "$loops" -i "$scratch/src-top.bgr" -c copy -f null - | cut -d' ' -f1)
  fn=$(packets "$scratch/ff.avi")
  read -r fu fs fe fm <"$scratch/time4k"
  fms+=("$(awk -v u="$fu" -v s="$fs" -v b="$base" -v n="$fn" 'BEGIN { printf "%.3f", (u + s - b) * 1000 / n }')")
  ffps+=("$(awk -v n="$fn" -v e="$fe" 'BEGIN { printf "%.1f", n / e }')")
  fmb+=("$(awk -v m="$fm" 'BEGIN { printf "%.0f", m / 1024 }')")
done
echo "record-mjpeg-4k: ours dropped ${dropped[*]} frames (rounds), $(spread "${oms[@]}") ms CPU a frame ($(ratios "${fms[*]}" "${oms[*]}")x ffmpeg's), peak memory $(SPREAD_FORMAT=%.0f spread "${omb[@]}") MB (of it the replaying driver's 30 source frames, $((30 * w * h * 3 / 1000000)) MB, where a camera's buffers are the driver's), $(kb_per_frame "$scratch/ours.avi" "$frames4k") KB and luma PSNR $ours_psnr dB a frame; ffmpeg 4 threads -q:v $q $(spread "${fms[@]}") ms a frame, $(SPREAD_FORMAT=%.1f spread "${ffps[@]}") fps over its run, peak memory $(SPREAD_FORMAT=%.0f spread "${fmb[@]}") MB, $(kb_per_frame "$scratch/ff.avi" "$fn") KB $ff_psnr dB; 3840x2160 RGB24 frames of a noisy clip compressed to MJPEG onto the disk, ours on the real clock at 30 fps, $frames4k frames, pinned to CPUs $cores4, $rounds rounds side by side; load $(cut -d' ' -f1 /proc/loadavg)"
