#!/usr/bin/env bash
# FFV1, HuffYUV and H.264 compression of 1920x1080 camera-like frames (ffmpeg's testsrc2 with light, then heavy, temporal sensor noise):
# our compressors, through the sequence calls the stream writer uses, against ffmpeg running the same encoder
# with the same settings, both pinned to the same two cores (taskset -c 0,1), in one run on the same frames.
# Also MJPEG at its default, for the sizes per hour. Prints, per compressor: frames per second both sides and
# their ratio, bytes per frame and per hour at 30 fps, PSNR against the source frames (RGB, as a player shows
# them), and whether ours keeps 1080p at 30 fps on those two cores.
#
# Configurations (ours at its defaults, ffmpeg told the same):
#   FFV1: version 3, 16 slices with CRCs, small context, Golomb-Rice coder, every frame a key frame, bgr0.
#   HuffYUV: HFYU, 24-bit RGB (the bench's frames are 24-bit), left prediction, one thread (libavcodec threads
#          it only across frames, which would hold frames back; ffmpeg told -threads 1 too).
#   H.264: libx264 veryfast, zerolatency, CRF 23, IDR every 250 frames, no B-frames, in-band headers, yuv420p
#          BT.601 video range. Quality is matched by construction and checked by the PSNR printed.
# ffmpeg's time (-benchmark rtime) also covers reading the raw frames from the page cache; ours covers the
# RGB conversion and the encode, the work the compressor does in a recording.
# Last, a 10-second recording on the real clock through the capture loop with each compressor, 1080p30 test
# pattern on the same two cores: dropped frame slots say whether it keeps real time in the program itself.
# Usage: bench/codec/compare-libav.sh <build-dir>
set -euo pipefail
build="$(cd "${1:?usage: compare-libav.sh <build-dir>}" && pwd)"
bench="$build/bench/codec/libav_bench"
[ -x "$bench" ] || { echo "libav_bench not built in $build" >&2; exit 1; }
command -v taskset >/dev/null || { echo "compare-libav: no taskset" >&2; exit 1; }

width=1920 height=1080 frames=60 loops=3 cores=0,1
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="$tmp/source.bgr"

psnr() { # file: average PSNR in dB of its frames against the source, in RGB
    ffmpeg -nostdin -i "$1" "${input[@]}" -lavfi "[0:v]format=bgr24[a];[1:v]format=bgr24[b];[a][b]psnr" -f null - 2>&1 \
        | sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
per_hour() { awk -v b="$1" 'BEGIN { printf "%.1f GB", b * 30 * 3600 / 1e9 }'; }

ffmpeg_fps() { # encoder options...: best of two runs over the same frame count as ours
    local best=
    for run in 1 2; do
        t=$(taskset -c $cores ffmpeg -nostdin -benchmark -stream_loop $((loops - 1)) "${input[@]}" "$@" -f null - 2>&1 \
            | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -n 1)
        best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b ? a : b) }')
    done
    awk -v n=$((frames * loops)) -v t="$best" 'BEGIN { printf "%.2f", n / t }'
}

compare() { # name fourcc encoder options...
    local name=$1 fourcc=$2
    shift 2
    local ours our_fps=
    for run in 1 2; do # best of two, as for ffmpeg
        ours=$(taskset -c $cores "$bench" "$fourcc" "$src" $width $height $frames $loops "$tmp/ours.avi")
        our_fps=$(awk -v a="$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$ours")" -v b="${our_fps:-0}" 'BEGIN { print (a > b ? a : b) }')
    done
    local our_bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$ours")
    local line="$name ${width}x${height} on 2 cores: ours ${our_fps} fps, $our_bytes bytes/frame ($(per_hour $our_bytes)/hour at 30 fps), PSNR $(psnr "$tmp/ours.avi") dB"
    if [ $# -gt 0 ]; then
        local their_fps=$(ffmpeg_fps "$@")
        ffmpeg -v error -nostdin "${input[@]}" "$@" -f avi -y "$tmp/theirs.avi"
        local their_bytes=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$tmp/theirs.avi" \
            | awk '{ s += $1; n++ } END { printf "%d", s / n }')
        line="$line; ffmpeg ${their_fps} fps, $their_bytes bytes/frame, PSNR $(psnr "$tmp/theirs.avi") dB"
        line="$line; speed $(awk -v a="$our_fps" -v b="$their_fps" 'BEGIN { printf "%.2fx", a / b }') ffmpeg"
        line="$line, size $(awk -v a="$our_bytes" -v b="$their_bytes" 'BEGIN { printf "%.3fx", a / b }') ffmpeg"
    fi
    line="$line; keeps 1080p30 in real time: $(awk -v f="$our_fps" 'BEGIN { print (f >= 30 ? "yes" : "no") }')"
    echo "$line"
}

for noise in 3 8; do # light and heavy sensor noise
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=${width}x${height}:rate=30,noise=alls=$noise:allf=t" \
    -frames:v $frames -pix_fmt bgr24 -f rawvideo -y "$src"
input=(-f rawvideo -pix_fmt bgr24 -s ${width}x${height} -r 30 -i "$src")
echo "-- testsrc2 with noise $noise:"
compare ffv1 FFV1 -c:v ffv1 -level 3 -slices 16 -slicecrc 1 -context 0 -coder rice -g 1 -pix_fmt bgr0
compare huffyuv HFYU -c:v huffyuv -pred left -pix_fmt rgb24 -threads 1
compare h264 H264 -c:v libx264 -preset veryfast -tune zerolatency -crf 23 -g 250 -bf 0 -forced-idr 1 \
    -x264-params repeat-headers=1:annexb=1:rc-lookahead=0:sync-lookahead=0 -pix_fmt yuv420p \
    -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv
compare mjpeg MJPG
done

# The program's own path on the real clock: the test-pattern driver at 1080p30 through the capture loop, each
# frame replaced by the heavy-noise clip's (the colour bars alone compress far faster than a camera's picture),
# compressed and written as it arrives, on the same two cores.
capture="$build/bench/codec/realtime_capture_bench"
for fourcc in H264 FFV1 HFYU MJPG; do
    r=$(XDG_RUNTIME_DIR="$tmp" taskset -c $cores "$capture" $fourcc 10 "$tmp/capture.avi" "$src")
    slots=$(sed -n 's/.*slots=\([0-9]*\).*/\1/p' <<<"$r")
    dropped=$(sed -n 's/.*dropped=\([0-9]*\).*/\1/p' <<<"$r")
    ms=$(sed -n 's/.*compress_ms=\([0-9.]*\).*/\1/p' <<<"$r")
    echo "capture $fourcc 1920x1080 at 30 fps on 2 cores, 10 s on the real clock, frames of a noisy clip (testsrc2, noise 8): $slots slots, $dropped dropped, ${ms} ms per frame in the compressor; keeps real time: $([ "$dropped" = 0 ] && echo yes || echo "no ($(awk -v s="$slots" -v d="$dropped" 'BEGIN { printf "%.0f", s > 0 ? 100 * d / s : 0 }') % of the slots dropped)")"
done
