#!/usr/bin/env bash
# MJPEG compression of 1280x720 YUY2 frames: our compressor against ffmpeg's own MJPEG encoder, one thread each,
# in one run on the same frames. Prints one line: "mjpeg: N.NNx ffmpeg" (our frames per second / ffmpeg's).
#
# Quality is matched by size: ffmpeg encodes at -q:v 3 (a common "good" setting); we then use the lowest JPEG
# quality whose mean frame is at least as large as ffmpeg's, so our frames carry at least as much detail.
# Usage: bench/codec/compare.sh <build-dir>
set -euo pipefail
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/codec/codec_bench"
[ -x "$bench" ] || bench="$(find "$build" -type f -name codec_bench -perm -u+x | head -n 1)"
[ -x "$bench" ] || { echo "codec_bench not built in $build" >&2; exit 1; }

width=1280 height=720 frames=60 loops=5 qscale=3
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$bench" make "$tmp/frames.yuv" $width $height $frames
total=$((frames * loops))
input=(-f rawvideo -pix_fmt yuyv422 -s ${width}x${height} -i "$tmp/frames.yuv")

# ffmpeg's frame size at this quality, then its speed over the same number of frames we compress.
ffmpeg -v error -nostdin -threads 1 -filter_threads 1 "${input[@]}" -threads 1 -c:v mjpeg -q:v $qscale -f mjpeg "$tmp/out.mjpeg"
target=$(( $(stat -c %s "$tmp/out.mjpeg") / frames ))
# Best of three runs, as for ours, against other load on the machine.
rtime=
for run in 1 2 3; do
    t=$(ffmpeg -nostdin -benchmark -threads 1 -filter_threads 1 -stream_loop $((loops - 1)) "${input[@]}" -threads 1 \
        -c:v mjpeg -q:v $qscale -f null - 2>&1 | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -n 1)
    rtime=$(awk -v a="$t" -v b="${rtime:-$t}" 'BEGIN { print (a < b ? a : b) }')
done
ffmpeg_fps=$(awk -v n=$total -v t="$rtime" 'BEGIN { printf "%.2f", n / t }')

ours=$("$bench" run "$tmp/frames.yuv" $width $height $target $total)
our_fps=$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$ours")
echo "codec: ffmpeg -q:v $qscale ${target} bytes/frame ${ffmpeg_fps} fps; ours $ours" >&2
awk -v a="$our_fps" -v b="$ffmpeg_fps" 'BEGIN { printf "mjpeg: %.2fx ffmpeg\n", a / b }'
