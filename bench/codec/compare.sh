#!/usr/bin/env bash
# MJPEG compression on the program's real path against ffmpeg's MJPEG encoder, on the same frames, in one run.
#
# The input is what a capture driver delivers and the capture run hands to the compressor: uncompressed RGB24
# (BGR, bottom row first). ffmpeg makes it once from testsrc2 with temporal noise (camera-like grain), flipped and
# stored as raw bgr24; both sides read that file.
#   ours:   codec_bench compresses the frames from memory through ICSeqCompressFrame (the stream writer's call),
#           with the compressor's default settings; the timer is around the compress calls alone.
#   ffmpeg: -f rawvideo -pix_fmt bgr24, vflip, -pix_fmt yuvj422p (the same 4:2:2 as ours), -c:v mjpeg -q:v Q,
#           -f null. Its cost is the run's CPU time (ffmpeg -benchmark: utime + stime) less the CPU time of the
#           same run without the encoder (-c:v wrapped_avframe: reading, flipping, muxing), per frame.
# Quality is matched by measured PSNR: both outputs are decoded by ffmpeg the same way (to rgb24) and compared with
# the source frames by ffmpeg's psnr filter; we use the lowest JPEG quality whose PSNR is at least ffmpeg's.
# ROUNDS rounds (default 3), ours and the peers one after the other in each; figures as min-max over the rounds,
# ratios as the min-max of the per-round ratios. GStreamer's jpegenc is a second peer at 1080p (CPU a frame
# less the same pipeline without the encoder), at the coarsest quality whose PSNR is at least ours.
#
# Lines (larger is better for us):
#   mjpeg:    1920x1080, CPU time per frame, ffmpeg on one thread: ffmpeg's CPU / ours.
#   mjpeg-4k: 3840x2160 on 4 CPUs (taskset), wall time per frame, ffmpeg with 4 threads: ffmpeg's time / ours,
#             and ours against the 33.3 ms a frame that 30 fps allows.
# Usage: bench/codec/compare.sh <build-dir>   (MJPEG_4K=0 skips the 4K line)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../sidebyside.sh"
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/codec/codec_bench"
[ -x "$bench" ] || bench="$(find "$build" -type f -name codec_bench -perm -u+x | head -n 1)"
[ -x "$bench" ] || { echo "codec_bench not built in $build" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
qscale="${QSCALE:-3}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# What a JPEG file holds, as every reader takes it: BT.601 YCbCr in full range (0-255). videoconvert's default
# for a frame this size is BT.709 limited range, which decoders then read as full range: the picture washed out,
# and a PSNR of some 24 dB that says nothing about the encoder.
jpeg_yuv="video/x-raw,format=Y42B,colorimetry=1:4:0:0"
# The source is bottom-up: videoflip's `method=vertical-flip` does nothing here (GStreamer 1.22), so its picture
# was compared upside down; `video-direction=vert` flips it.

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

# compare LABEL WIDTH HEIGHT FRAMES LOOPS CPUS FFTHREADS
compare() {
    local label=$1 w=$2 h=$3 frames=$4 loops=$5 cpus=$6 ffthreads=$7
    local src="$tmp/src-$w.bgr" pin=()
    # Every side on the same CPUs: the 1080p line on CORES (default 0,1), the 4K line on CORES4 (default 0-3).
    if [ "$cpus" -gt 0 ]; then pin=(taskset -c "${CORES4:-0-$((cpus - 1))}"); else pin=(taskset -c "${CORES:-0,1}"); fi
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=${w}x${h}:rate=30" -frames:v "$frames" \
        -vf "format=rgb24,noise=alls=6:allf=t,vflip" -pix_fmt bgr24 -f rawvideo "$src"
    local raw=(-f rawvideo -pix_fmt bgr24 -s "${w}x${h}" -framerate 30 -i "$src")
    local total=$((frames * loops))

    psnr() { # the average RGB PSNR of an MJPEG file against the source
        ffmpeg -nostdin -f mjpeg -framerate 30 -i "$1" "${raw[@]}" -lavfi \
            "[0:v]settb=1/30,setpts=N,format=rgb24[a];[1:v]settb=1/30,setpts=N,vflip,format=rgb24[b];[a][b]psnr" \
            -f null - 2>&1 | sed -n 's/.*PSNR r:.* average:\([0-9.]*\).*/\1/p' | tail -n 1
    }
    ffcpu() { # CPU (or wall with WALL=1) seconds of one ffmpeg run over the looped source
        "${pin[@]}" ffmpeg -nostdin -benchmark -threads "$ffthreads" -stream_loop $((loops - 1)) "${raw[@]}" \
            -filter_threads "$ffthreads" -vf vflip "$@" -f null - 2>&1 |
            sed -n 's/^bench: utime=\([0-9.]*\)s stime=\([0-9.]*\)s rtime=\([0-9.]*\)s.*/\1 \2 \3/p' |
            awk -v wall="${WALL:-0}" '{ print (wall ? $3 : $1 + $2) }'
    }
    gstcpu() { # CPU seconds of one GStreamer run over the source (read `loops` times): ENCODER elements, or none
        local t=0 one
        for ((l = 0; l < loops; l++)); do
            one=$(cpu_of "${pin[@]}" gst-launch-1.0 -q filesrc location="$src" blocksize=$((w * h * 3)) ! \
                rawvideoparse format=bgr width=$w height=$h framerate=30/1 ! videoflip video-direction=vert ! \
                videoconvert ! "$jpeg_yuv" ! "$@" ! fakesink | cut -d' ' -f1)
            t=$(awk -v a="$t" -v b="$one" 'BEGIN { print a + b }')
        done
        echo "$t"
    }

    # ffmpeg: size and PSNR at -q:v $qscale.
    ffmpeg -nostdin -v error -y "${raw[@]}" -vf vflip -pix_fmt yuvj422p -threads "$ffthreads" -c:v mjpeg -q:v "$qscale" \
        -f mjpeg "$tmp/ff.mjpeg"
    local ff_bytes=$(($(stat -c %s "$tmp/ff.mjpeg") / frames)) ff_psnr
    ff_psnr=$(psnr "$tmp/ff.mjpeg")
    local wall=0
    [ "$cpus" -gt 0 ] && wall=1

    # Ours: the lowest quality that reaches ffmpeg's PSNR (PSNR grows with quality).
    local lo=30 hi=100 q=100 mid p
    while [ $lo -le $hi ]; do
        mid=$(((lo + hi) / 2))
        "$bench" run "$src" "$w" "$h" "$mid" 1 "$tmp/ours.mjpeg" >/dev/null
        p=$(psnr "$tmp/ours.mjpeg")
        if awk -v a="$p" -v b="$ff_psnr" 'BEGIN { exit !(a >= b) }'; then q=$mid hi=$((mid - 1)); else lo=$((mid + 1)); fi
    done
    # GStreamer's jpegenc (one thread; 1080p only): the coarsest quality at least as good as ours.
    local gq=100 gst_bytes=0 gst_psnr=0 g=() gstline=""
    if [ "$cpus" -eq 0 ] && command -v gst-launch-1.0 >/dev/null; then
        "$bench" run "$src" "$w" "$h" "$q" 1 "$tmp/ours.mjpeg" >/dev/null
        local target=$(psnr "$tmp/ours.mjpeg")
        for try in 98 96 94 92 90 88 86 84 82 80 75 70; do
            gst-launch-1.0 -q filesrc location="$src" blocksize=$((w * h * 3)) ! rawvideoparse format=bgr width=$w \
                height=$h framerate=30/1 ! videoflip video-direction=vert ! videoconvert ! "$jpeg_yuv" ! \
                jpegenc quality=$try ! filesink location="$tmp/gst.mjpeg"
            awk -v a="$(psnr "$tmp/gst.mjpeg")" -v b="$target" 'BEGIN { exit !(a >= b) }' && gq=$try || break
        done
        gst-launch-1.0 -q filesrc location="$src" blocksize=$((w * h * 3)) ! rawvideoparse format=bgr width=$w \
            height=$h framerate=30/1 ! videoflip video-direction=vert ! videoconvert ! "$jpeg_yuv" ! \
            jpegenc quality=$gq ! filesink location="$tmp/gst.mjpeg"
        gst_bytes=$(($(stat -c %s "$tmp/gst.mjpeg") / frames))
        gst_psnr=$(psnr "$tmp/gst.mjpeg")
    fi

    # Side by side: ours, ffmpeg (encode, then the same run without the encoder) and GStreamer, in each round.
    local o=() f=() ours enc base
    for ((r = 0; r < ${ROUNDS:-3}; r++)); do
        ours=$("${pin[@]}" "$bench" run "$src" "$w" "$h" "$q" "$total" "$tmp/ours.mjpeg")
        if [ "$cpus" -gt 0 ]; then
            o+=("$(sed -n 's/.*wall_ms=\([0-9.]*\).*/\1/p' <<<"$ours")")
        else
            o+=("$(sed -n 's/.*cpu_ms=\([0-9.]*\).*/\1/p' <<<"$ours")")
        fi
        enc=$(WALL=$wall ffcpu -pix_fmt yuvj422p -threads "$ffthreads" -c:v mjpeg -q:v "$qscale")
        base=$(WALL=$wall ffcpu -c:v wrapped_avframe)
        f+=("$(awk -v e="$enc" -v b="$base" -v n="$total" 'BEGIN { printf "%.3f", 1000 * (e - b) / n }')")
        if [ "$gst_bytes" -gt 0 ]; then
            enc=$(gstcpu jpegenc quality=$gq)
            base=$(gstcpu identity)
            g+=("$(awk -v e="$enc" -v b="$base" -v n="$total" 'BEGIN { printf "%.3f", 1000 * (e - b) / n }')")
        fi
    done
    local our_psnr our_bytes
    our_psnr=$(psnr "$tmp/ours.mjpeg")
    our_bytes=$(($(stat -c %s "$tmp/ours.mjpeg") / frames))
    local our_ms ff_ms
    our_ms=$(spread "${o[@]}")
    ff_ms=$(spread "${f[@]}")
    [ "$gst_bytes" -gt 0 ] && gstline="; GStreamer jpegenc quality=$gq (4:2:2, at least ours' PSNR) $(spread "${g[@]}") ms ($(ratios "${g[*]}" "${o[*]}")x) ${gst_psnr} dB ${gst_bytes} B ($(awk -v a="$gst_bytes" -v b="$our_bytes" 'BEGIN { printf "%.2f", a / b }')x our size)"
    local what
    if [ "$cpus" -gt 0 ]; then
        what="${w}x${h} RGB24 bottom-up, $total frames, 4:2:2, wall time a frame on $cpus CPUs at equal PSNR:"
        what+=" ours q$q $our_ms ms ${our_psnr} dB ${our_bytes} B,"
        what+=" ffmpeg $ffthreads threads -q:v $qscale $ff_ms ms ${ff_psnr} dB ${ff_bytes} B;"
        what+=" $(SPREAD_FORMAT=%.2f ratios "$(printf '%s ' "${o[@]}" | awk '{ for (i = 1; i <= NF; i++) printf "%s ", 1000 / 30 }')" "${o[*]}")x the 30 fps budget"
        what+="; GStreamer's jpegenc has no threads: left out at 4K"
    else
        what="${w}x${h} RGB24 bottom-up, $total frames, 4:2:2, CPU time a frame at equal PSNR:"
        what+=" ours q$q $our_ms ms ${our_psnr} dB ${our_bytes} B,"
        what+=" ffmpeg one thread -q:v $qscale $ff_ms ms ${ff_psnr} dB ${ff_bytes} B$gstline"
    fi
    echo "$label: $(ratios "${f[*]}" "${o[*]}")x ffmpeg ($what; ${ROUNDS:-3} rounds side by side, ratios per round)"
}

compare mjpeg 1920 1080 30 4 0 1
[ "${MJPEG_4K:-1}" = 0 ] || compare mjpeg-4k 3840 2160 10 6 4 4
