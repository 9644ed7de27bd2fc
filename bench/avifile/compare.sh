#!/usr/bin/env bash
# Writing 1920x1080 YUY2 frames into an AVI file: our AVI file services against ffmpeg's AVI muxer
# (-c copy, so neither side encodes), on the same raw input file, in one run.
#
# How it is measured: one raw file of FRAMES frames (default 300, about 1.2 GB) is made first and read once so
# that it sits in the page cache. Then each writer runs as a whole process, alternately, ROUNDS times (default
# 5), each writing a new AVI file into the same scratch directory: our avifile_write_bench (read a frame, write a
# chunk, as a capture does) and `ffmpeg -f rawvideo ... -c copy -f avi`. Two figures:
#   write   the process from start to exit: the data may still sit in the page cache afterwards;
#   synced  the same, then `sync -d` on the written file (fdatasync), so the data is on the disk.
# The timer covers exactly that work on both sides: the previous output is deleted and the disk synced before
# the timer starts. Each side's best run counts; the ratio is ffmpeg's best time over ours, so above 1.00 we
# are faster. The disk's own rate (dd with fdatasync, same size) is printed beside it.
# Usage: bench/avifile/compare.sh <build-dir>; prints one line: writer: N.NNx ffmpeg (...)
set -euo pipefail
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/avifile/avifile_write_bench"
[ -x "$bench" ] || { echo "missing $bench: build the avifile_write_bench target" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
frames="${FRAMES:-300}"
rounds="${ROUNDS:-5}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/avifile-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt yuyv422 -f rawvideo "$scratch/in.yuv"
cat "$scratch/in.yuv" >/dev/null
bytes=$(stat -c %s "$scratch/in.yuv")

now() { date +%s%N; }
ours() { "$bench" "$scratch/in.yuv" "$scratch/out.avi" 1920 1080 30; }
theirs() {
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuyv422 -s 1920x1080 -r 30 -i "$scratch/in.yuv" \
    -c copy -f avi "$scratch/out.avi"
}
# Runs one side once and prints its nanoseconds; $2 = synced adds fdatasync of the output to the timed work.
timed() {
  rm -f "$scratch/out.avi"
  sync
  local t0 t1
  t0=$(now)
  "$1"
  [ "$2" = synced ] && sync -d "$scratch/out.avi"
  t1=$(now)
  echo $((t1 - t0))
}
best() { # best of the list on stdin
  sort -n | head -1
}

declare -A times
for kind in write synced; do
  o=() f=()
  for ((i = 0; i < rounds; i++)); do
    o+=("$(timed ours "$kind")")
    f+=("$(timed theirs "$kind")")
  done
  times[ours_$kind]=$(printf '%s\n' "${o[@]}" | best)
  times[ffmpeg_$kind]=$(printf '%s\n' "${f[@]}" | best)
done
rm -f "$scratch/out.avi"
sync
t0=$(now)
dd if=/dev/zero of="$scratch/dd.bin" bs=1M count=$((bytes >> 20)) conv=fdatasync status=none
t1=$(now)
rm -f "$scratch/dd.bin"

awk -v ow="${times[ours_write]}" -v fw="${times[ffmpeg_write]}" -v os="${times[ours_synced]}" \
  -v fs="${times[ffmpeg_synced]}" -v dd=$((t1 - t0)) -v b="$bytes" -v n="$frames" -v r="$rounds" 'BEGIN {
  mib = b / 1048576
  printf "writer: %.2fx ffmpeg (write, %d frames 1920x1080 YUY2, %.0f MiB, -c copy, best of %d: ours %.0f ms, ffmpeg %.0f ms); ",
    fw / ow, n, mib, r, ow / 1e6, fw / 1e6
  printf "%.2fx with fdatasync (ours %.0f MiB/s, ffmpeg %.0f MiB/s; dd with fdatasync %.0f MiB/s)\n",
    fs / os, mib / (os / 1e9), mib / (fs / 1e9), mib / (dd / 1e9)
}'
