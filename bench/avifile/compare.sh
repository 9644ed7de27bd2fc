#!/usr/bin/env bash
# Writing 1920x1080 YUY2 frames into an AVI file: our AVI file services against ffmpeg's AVI muxer
# (-c copy, so neither side encodes), on the same raw input file, in one run.
#
# How it is measured: one raw file of FRAMES frames (default 150, about 620 MB) is made first and read once so
# that it sits in the page cache. Then each writer runs as a whole process, alternately, ROUNDS times (default
# 5), each writing a new AVI file into the same scratch directory: our avifile_write_bench (read a frame, write a
# chunk) and `ffmpeg -f rawvideo ... -c copy -f avi`. A run's time is its wall-clock time from start to exit,
# the written file deleted between runs. Each side's best run counts; the ratio is our throughput over
# ffmpeg's (ffmpeg's best time divided by ours), so above 1.00 we are faster.
# Usage: bench/avifile/compare.sh <build-dir>; prints one line: writer: N.NNx ffmpeg
set -euo pipefail
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/avifile/avifile_write_bench"
[ -x "$bench" ] || { echo "missing $bench: build the avifile_write_bench target" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
frames="${FRAMES:-150}"
rounds="${ROUNDS:-5}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/avifile-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
  -pix_fmt yuyv422 -f rawvideo "$scratch/in.yuv"
cat "$scratch/in.yuv" >/dev/null

now() { date +%s%N; }
best_ours=0
best_ffmpeg=0
for ((i = 0; i < rounds; i++)); do
  t0=$(now)
  "$bench" "$scratch/in.yuv" "$scratch/ours.avi" 1920 1080 30
  t1=$(now)
  rm -f "$scratch/ours.avi"
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuyv422 -s 1920x1080 -r 30 -i "$scratch/in.yuv" \
    -c copy -f avi "$scratch/ffmpeg.avi"
  t2=$(now)
  rm -f "$scratch/ffmpeg.avi"
  ours=$((t1 - t0))
  theirs=$((t2 - t1))
  if [ "$best_ours" -eq 0 ] || [ "$ours" -lt "$best_ours" ]; then best_ours=$ours; fi
  if [ "$best_ffmpeg" -eq 0 ] || [ "$theirs" -lt "$best_ffmpeg" ]; then best_ffmpeg=$theirs; fi
done
awk -v o="$best_ours" -v f="$best_ffmpeg" 'BEGIN { printf "writer: %.2fx ffmpeg\n", f / o }'
