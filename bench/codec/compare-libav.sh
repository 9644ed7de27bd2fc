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
# RGB conversion and the encode, the work the compressor does in a recording. GStreamer is a second peer with its
# libav and x264 elements (avenc_ffv1 cannot be told FFV1 version 3 and gets its default version; x264enc
# pass=qual quantizer=23 is its CRF; in that mode x264enc also caps the rate at its `bitrate`, 2 Mbit/s unless
# told otherwise, which left it a third of the others' size: told its largest), timed as its whole pipeline's wall time. ROUNDS rounds (default 3), the
# sides one after the other in each; figures as min-max, ratios (ours over theirs: above 1 ours is faster) as
# the min-max of the per-round ratios.
# Last, a 10-second recording on the real clock through the capture loop with each compressor, 1080p30 test
# pattern on the same two cores: dropped frame slots say whether it keeps real time in the program itself.
# Usage: [LIBAV_LINES="ffv1 huffyuv h264 mjpeg capture"] bench/codec/compare-libav.sh <build-dir>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: compare-libav.sh <build-dir>}" && pwd)"
bench="$build/bench/codec/libav_bench"
[ -x "$bench" ] || { echo "libav_bench not built in $build" >&2; exit 1; }
command -v taskset >/dev/null || { echo "compare-libav: no taskset" >&2; exit 1; }

width=1920 height=1080 frames=60 loops=3 cores="${CORES:-0,1}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
src="$tmp/source.bgr"

psnr() { # file: average PSNR in dB of its frames against the source, in RGB
    # Frame by frame in order, whatever time base the container gives its frames.
    ffmpeg -nostdin -i "$1" "${input[@]}" -lavfi \
        "[0:v]settb=1/30,setpts=N,format=bgr24[a];[1:v]settb=1/30,setpts=N,format=bgr24[b];[a][b]psnr" -f null - 2>&1 \
        | sed -n 's/.*PSNR.*average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
per_hour() { awk -v b="$1" 'BEGIN { printf "%.1f GB", b * 30 * 3600 / 1e9 }'; }

. "$here/../sidebyside.sh"
rounds="${ROUNDS:-3}"
bytes_of() { # file: mean bytes a video packet
    ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" | awk '{ s += $1; n++ } END { printf "%d", s / n }'
}
# Frames a second of a GStreamer pipeline from the raw frames (read $loops times) through ENCODER into an AVI file.
gst_fps() { # encoder elements...
    local start end
    start=$(date +%s.%N)
    for ((l = 0; l < loops; l++)); do
        taskset -c $cores gst-launch-1.0 -q filesrc location="$src" blocksize=$((width * height * 3)) ! \
            rawvideoparse format=bgr width=$width height=$height framerate=30/1 ! videoconvert ! "$@" ! matroskamux ! \
            filesink location="$tmp/gst.mkv" || return 1
    done
    end=$(date +%s.%N)
    awk -v n=$((frames * loops)) -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", n / (b - a) }'
}
ffmpeg_fps() { # encoder options...: one run over the same frame count as ours
    local t
    t=$(taskset -c $cores ffmpeg -nostdin -benchmark -stream_loop $((loops - 1)) "${input[@]}" "$@" -f null - 2>&1 \
        | sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' | tail -n 1)
    awk -v n=$((frames * loops)) -v t="$t" 'BEGIN { printf "%.2f", n / t }'
}

# compare NAME FOURCC [ffmpeg options... [-- GStreamer encoder elements...]]: ROUNDS rounds, ours, ffmpeg and
# GStreamer one after the other in each; frames a second as min-max, ratios as min-max of the per-round ratios.
compare() {
    local name=$1 fourcc=$2
    [[ " ${LIBAV_LINES:-ffv1 huffyuv h264 mjpeg capture} " == *" $name "* ]] || return 0
    shift 2
    local ff=() gs=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do ff+=("$1"); shift; done
    [ $# -gt 0 ] && shift && gs=("$@")
    local o=() f=() g=() ours
    for ((r = 0; r < rounds; r++)); do
        ours=$(taskset -c $cores "$bench" "$fourcc" "$src" $width $height $frames $loops "$tmp/ours.avi")
        o+=("$(sed -n 's/.*fps=\([0-9.]*\).*/\1/p' <<<"$ours")")
        [ ${#ff[@]} -gt 0 ] && f+=("$(ffmpeg_fps "${ff[@]}")")
        [ ${#gs[@]} -gt 0 ] && g+=("$(gst_fps "${gs[@]}")")
    done
    local our_bytes=$(sed -n 's/.*bytes=\([0-9]*\).*/\1/p' <<<"$ours")
    local line="$name ${width}x${height} on 2 cores: ours $(SPREAD_FORMAT=%.1f spread "${o[@]}") fps, $our_bytes bytes/frame ($(per_hour $our_bytes)/hour at 30 fps), PSNR $(psnr "$tmp/ours.avi") dB"
    if [ ${#ff[@]} -gt 0 ]; then
        ffmpeg -v error -nostdin "${input[@]}" "${ff[@]}" -f avi -y "$tmp/theirs.avi"
        local their_bytes=$(bytes_of "$tmp/theirs.avi")
        line="$line; ffmpeg $(SPREAD_FORMAT=%.1f spread "${f[@]}") fps ($(ratios "${o[*]}" "${f[*]}")x), $their_bytes bytes/frame ($(awk -v a="$our_bytes" -v b="$their_bytes" 'BEGIN { printf "%.3f", a / b }')x ours/theirs), PSNR $(psnr "$tmp/theirs.avi") dB"
    fi
    if [ ${#gs[@]} -gt 0 ]; then
        local gst_bytes=$(bytes_of "$tmp/gst.mkv")
        line="$line; GStreamer (videoconvert ! ${gs[*]}) $(SPREAD_FORMAT=%.1f spread "${g[@]}") fps ($(ratios "${o[*]}" "${g[*]}")x, its pipeline's wall time with reading and conversion), $gst_bytes bytes/frame, PSNR $(psnr "$tmp/gst.mkv") dB"
    fi
    local worst=$(printf '%s\n' "${o[@]}" | sort -g | head -1)
    line="$line; keeps 1080p30 in real time on this noisy clip: $(awk -v f="$worst" 'BEGIN { print (f >= 30 ? "yes" : "no") }') (slowest round); $rounds rounds side by side"
    echo "$line"
}

for noise in 3 8; do # light and heavy sensor noise
ffmpeg -v error -nostdin -f lavfi -i "testsrc2=size=${width}x${height}:rate=30,noise=alls=$noise:allf=t" \
    -frames:v $frames -pix_fmt bgr24 -f rawvideo -y "$src"
input=(-f rawvideo -pix_fmt bgr24 -s ${width}x${height} -r 30 -i "$src")
echo "-- testsrc2 with noise $noise:"
compare ffv1 FFV1 -c:v ffv1 -level 3 -slices 16 -slicecrc 1 -context 0 -coder rice -g 1 -pix_fmt bgr0 \
    -- video/x-raw,format=BGRx ! avenc_ffv1 slicecrc=true context=0 coder=rice gop-size=1
compare huffyuv HFYU -c:v huffyuv -pred left -pix_fmt rgb24 -threads 1 -- video/x-raw,format=RGB ! avenc_huffyuv pred=left
compare h264 H264 -c:v libx264 -preset veryfast -tune zerolatency -crf 23 -g 250 -bf 0 -forced-idr 1 \
    -x264-params repeat-headers=1:annexb=1:rc-lookahead=0:sync-lookahead=0 -pix_fmt yuv420p \
    -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv \
    -- video/x-raw,format=I420,colorimetry=bt601 ! x264enc speed-preset=veryfast tune=zerolatency pass=qual quantizer=23 key-int-max=250 bframes=0 bitrate=2048000
compare mjpeg MJPG
done

# The program's own path on the real clock: the test-pattern driver at 1080p30 through the capture loop, each
# frame replaced by the heavy-noise clip's (the colour bars alone compress far faster than a camera's picture),
# compressed and written as it arrives, on the same two cores.
capture="$build/bench/codec/realtime_capture_bench"
[[ " ${LIBAV_LINES:-capture} " == *" capture "* ]] || exit 0
for fourcc in H264 FFV1 HFYU MJPG; do
    r=$(XDG_RUNTIME_DIR="$tmp" taskset -c $cores "$capture" $fourcc 10 "$tmp/capture.avi" "$src")
    slots=$(sed -n 's/.*slots=\([0-9]*\).*/\1/p' <<<"$r")
    dropped=$(sed -n 's/.*dropped=\([0-9]*\).*/\1/p' <<<"$r")
    ms=$(sed -n 's/.*compress_ms=\([0-9.]*\).*/\1/p' <<<"$r")
    echo "capture $fourcc 1920x1080 at 30 fps on 2 cores, 10 s on the real clock, frames of a noisy clip (testsrc2, noise 8): $slots slots, $dropped dropped, ${ms} ms per frame in the compressor; keeps real time: $([ "$dropped" = 0 ] && echo yes || echo "no ($(awk -v s="$slots" -v d="$dropped" 'BEGIN { printf "%.0f", (s > 0 ? 100 * d / s : 0) }') % of the slots dropped)")"
done
