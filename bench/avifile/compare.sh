#!/usr/bin/env bash
# Writing 1920x1080 YUY2 frames into an AVI file: our AVI file services against ffmpeg's AVI muxer and GStreamer's
# avimux (each copying the frames, none encoding), on the same raw input of a noisy clip, side by side.
#
# In each of ROUNDS rounds (default 3) the sides run one after the other, each writing a new file into the same
# scratch directory, each timed from its start until its file is on the disk (the command, then `sync -d` of the
# file: fdatasync): the same durability at the end on every side, and ours has also made its data durable every
# second on the way. The input (FRAMES frames, default 300, about 1.2 GB) sits in the page cache. Figures are
# MiB/s of the file as min-max over the rounds; ratios are the min-max of the per-round ratios of the peer's time
# to ours (above 1: ours is faster).
# The disk's limit, measured in the same rounds and said as what it is:
#   dd oflag=direct bs=2M  writes that wait for the disk one after another: the rate the disk takes data at;
#   dd conv=fdatasync      the page cache first, then one flush at the end.
# Ours runs twice: as it writes (direct writes, around the page cache, while the recording's rate stays well below
# what they reach; that is the operation of this line, a flat-out write) and through the page cache (as where
# direct writes are not available, or once a recording is faster than them).
# Usage: bench/avifile/compare.sh <build-dir>; prints one line: writer: ...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../sidebyside.sh"
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/avifile/avifile_write_bench"
[ -x "$bench" ] || { echo "missing $bench: build the avifile_write_bench target" >&2; exit 1; }
for tool in ffmpeg gst-launch-1.0 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (ffmpeg, gstreamer1.0-tools, time)" >&2; exit 1; }
done
frames="${FRAMES:-300}"
rounds="${ROUNDS:-3}"
cores="${CORES:-0,1}" # every side on the same two CPUs
scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/avifile-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
w=1920 h=1080

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${w}x${h}:rate=30,noise=alls=6:allf=t" -frames:v 30 \
  -pix_fmt yuyv422 -f rawvideo "$scratch/30.yuv"
for ((i = 0; i < frames / 30; i++)); do cat "$scratch/30.yuv"; done >"$scratch/in.yuv"
rm -f "$scratch/30.yuv"
cat "$scratch/in.yuv" >/dev/null
bytes=$(stat -c %s "$scratch/in.yuv")
mib=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", b / 1048576 }')

# Wall seconds of one side, its file synced: $1 the output, the rest the command.
timed() {
  local out=$1
  shift
  rm -f "$scratch"/*.avi "$scratch/dd.bin"
  sync
  cpu_of taskset -c "$cores" bash -c '"$@" && sync -d "'"$out"'"' _ "$@" | cut -d' ' -f2
}
ours() { "$bench" "$scratch/in.yuv" "$scratch/ours.avi" $w $h 30; }
buffered() { AVIFILE_BUFFERED=1 "$bench" "$scratch/in.yuv" "$scratch/ours.avi" $w $h 30; }
theirs() {
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuyv422 -s ${w}x${h} -r 30 -i "$scratch/in.yuv" \
    -c copy -f avi "$scratch/ff.avi"
}
gst() {
  gst-launch-1.0 -q filesrc location="$scratch/in.yuv" blocksize=$((w * h * 2)) ! rawvideoparse format=yuy2 \
    width=$w height=$h framerate=30/1 ! avimux ! filesink location="$scratch/gst.avi"
}
direct() { dd if=/dev/zero of="$scratch/dd.bin" bs=2M count=$((bytes >> 21)) oflag=direct status=none; }
flushed() { dd if=/dev/zero of="$scratch/dd.bin" bs=2M count=$((bytes >> 21)) conv=fdatasync status=none; }
export -f ours buffered theirs gst direct flushed
export bench scratch w h bytes

o=() b=() f=() g=() d=() c=()
for ((r = 0; r < rounds; r++)); do
  o+=("$(timed "$scratch/ours.avi" ours)")
  b+=("$(timed "$scratch/ours.avi" buffered)")
  f+=("$(timed "$scratch/ff.avi" theirs)")
  g+=("$(timed "$scratch/gst.avi" gst)")
  d+=("$(timed "$scratch/dd.bin" direct)")
  c+=("$(timed "$scratch/dd.bin" flushed)")
done
rate() { for t in "$@"; do awk -v m="$mib" -v t="$t" 'BEGIN { printf "%.0f\n", m / t }'; done; }
SPREAD_FORMAT=%.0f
echo "writer: ours $(spread $(rate "${o[@]}")) MiB/s (direct writes; through the page cache $(spread $(rate "${b[@]}")) MiB/s, $(SPREAD_FORMAT=%.2f ratios "${f[*]}" "${b[*]}")x ffmpeg), ffmpeg -c copy $(spread $(rate "${f[@]}")) MiB/s ($(SPREAD_FORMAT=%.2f ratios "${f[*]}" "${o[*]}")x), GStreamer avimux $(spread $(rate "${g[@]}")) MiB/s ($(SPREAD_FORMAT=%.2f ratios "${g[*]}" "${o[*]}")x); the disk: dd oflag=direct (writes waiting for the disk) $(spread $(rate "${d[@]}")) MiB/s, dd conv=fdatasync (the page cache, one flush at the end) $(spread $(rate "${c[@]}")) MiB/s; $frames frames of a noisy 1920x1080 YUY2 clip, $mib MiB, each side timed until its file is synced (ours also durable every second on the way), $rounds rounds side by side on CPUs $cores"
