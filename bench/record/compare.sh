#!/usr/bin/env bash
# The whole recording path against ffmpeg doing the same job, as CPU time (user + system) per frame, in one run.
#
# Ours: record_bench runs File > Capture's path on the test pattern at 1920x1080 (capture loop on a virtual
# clock, stream writer, status window, AVI file; for MJPEG the software compressor on RGB24 bottom-up frames, the
# format the program compresses). It measures its own CPU around the recording and, separately, the test pattern
# making the same frames; the second is left out.
# ffmpeg: the very frames our driver delivered (saved by an untimed run) as -f rawvideo input, one thread
# (-threads 1 -filter_threads 1), written as AVI with -c:v rawvideo or -c:v mjpeg; its CPU (from /usr/bin/time)
# minus the CPU of the same command with -c copy -f null (start-up, reading and demuxing the input) is its cost.
# Both sides' frames end on the disk: ffmpeg leaves its file to the kernel's flusher, whose CPU is nobody's, while
# our writer sends its data to the disk as it goes (the program's power-cut protection) on its own CPU; so each
# side's command is followed by `sync -d` on its file and by dropping the file's pages from the cache (dd with
# oflag=nocache, as our writer drops them behind itself; ffmpeg's would otherwise be freed later, at the deletion
# outside the timer), counted with it: the figure is the CPU to get the frames onto the disk and out of the
# memory. ffmpeg's figure with the file left in the page cache is printed beside it.
# MJPEG quality is matched by luma PSNR against the source frames: ffmpeg gets the coarsest -q:v whose PSNR is
# at least ours. Best of ROUNDS (default 3) on each side; the ratio is ffmpeg's CPU over ours (above 1: ours
# costs less).
# MJPG pass-through (the camera's JPEG frames stored as they come): our driver's frames are made before the
# recording, and ffmpeg reads the same frames as -f mjpeg and stores them with -c:v copy; the same subtraction,
# on FRAMES_COPY (3000) frames.
# 4K: 3840x2160 RGB24 compressed to MJPEG on the real clock at 30 fps for FRAMES_4K (300) frames, pinned to 4 CPUs
# (taskset -c 0-3): our dropped frames, CPU per frame and peak memory, against ffmpeg with 4 threads doing the same
# encode of the same frames (30 of them, read 10 times), its CPU per frame and the rate it reaches.
# MJPEG_4K=0 leaves the 4K line out.
# Usage: bench/record/compare.sh <build-dir>; prints record-yuy2:, record-mjpeg:, record-mjpg-passthrough: and
# record-mjpeg-4k: lines.
set -euo pipefail
build="$(cd "${1:?usage: compare.sh <build-dir>}" && pwd)"
bench="$build/bench/record/record_bench"
[ -x "$bench" ] || { echo "missing $bench: build the record_bench target" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time (package time) is needed" >&2; exit 1; }
frames="${FRAMES:-300}"
rounds="${ROUNDS:-3}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/record-bench-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
size=1920x1080

# CPU seconds (user + system) of a command and its children, from /usr/bin/time.
cpu_of() {
  /usr/bin/time -f '%U %S' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/err" || {
    cat "$scratch/err" >&2
    return 1
  }
  awk '{ printf "%.4f\n", $1 + $2 }' "$scratch/time"
}
min() { sort -g | head -1; }
# Drops a file's pages from the page cache (posix_fadvise DONTNEED on the whole file, through dd).
drop_cached() { dd of="$1" oflag=nocache conv=notrunc,fdatasync count=0 status=none </dev/null; }
export -f drop_cached
# Luma PSNR of a video file against raw top-down frames, frame by frame in order.
psnr_y() {
  ffmpeg -nostdin -v error -i "$1" -f rawvideo -pix_fmt "$2" -s $size -i "$3" \
    \
    -lavfi "[0:v]settb=1/30,setpts=N[a];[1:v]settb=1/30,setpts=N[b];[a][b]psnr=stats_file=$scratch/psnr.log" -f null - 2>/dev/null
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_y:/) { split($i, a, ":"); v = a[2] == "inf" ? 100 : a[2]; s += v; n++ } }
    END { printf "%.2f\n", s / n }' "$scratch/psnr.log"
}
# ffmpeg's cost per frame: the job's CPU minus the same input read and thrown away.
# With FF_SYNC=0, the file is left in the page cache.
ffmpeg_cost() { # pix_fmt input codec-args...
  local fmt="$1" in="$2"
  shift 2
  local job base
  job=$(for ((i = 0; i < rounds; i++)); do
    rm -f "$scratch/ff.avi"
    sync
    cpu_of bash -c 'ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -f rawvideo -pix_fmt "$0" -s '$size' \
      -r 30 -i "$1" -threads 1 "${@:3}" -f avi "$2" && if [ "${FF_SYNC:-1}" = 1 ]; then sync -d "$2" && drop_cached "$2"; fi' \
      "$fmt" "$in" "$scratch/ff.avi" "$@"
  done | min)
  base=$(for ((i = 0; i < rounds; i++)); do
    cpu_of ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt "$fmt" -s $size -r 30 -i "$in" -c copy -f null -
  done | min)
  awk -v j="$job" -v b="$base" 'BEGIN { printf "%.3f\n", (j - b) * 1000 }'
}
# Ours: best of the rounds, milliseconds per frame with the source left out; also prints the frame count.
# Also prints the capture thread's share and the frame count.
ours_cost() { # mode
  for ((i = 0; i < rounds; i++)); do
    rm -f "$scratch/ours.avi"
    sync
    line=$("$bench" "$1" "$scratch/ours.avi" "$frames" 2>/dev/null)
    echo "$line $(cpu_of bash -c 'sync -d "$0" && drop_cached "$0"' "$scratch/ours.avi")"
  done | awk '{ c = ($2 - $3) / 1000 + $NF * 1000 / $4; if (best == "" || c < best) { best = c; t = ($5 - $3) / 1000 }; n = $4 }
    END { printf "%.3f %d %.3f\n", best, n, t }'
}

# --- Uncompressed YUY2
"$bench" yuy2 "$scratch/ours.avi" "$frames" "$scratch/src.yuy2" >/dev/null 2>&1
read -r ours_ms n ours_thread < <(ours_cost yuy2)
ff_total=$(ffmpeg_cost yuyv422 "$scratch/src.yuy2" -c:v rawvideo)
ff_cached=$(FF_SYNC=0 ffmpeg_cost yuyv422 "$scratch/src.yuy2" -c:v rawvideo)
rm -f "$scratch/src.yuy2" "$scratch/ours.avi" "$scratch/ff.avi"
awk -v o="$ours_ms" -v t="$ours_thread" -v f="$ff_total" -v c="$ff_cached" -v n="$n" 'BEGIN {
  printf "record-yuy2: %.2fx ffmpeg (CPU per frame to get %d frames of 1920x1080 YUY2 from the test pattern onto the disk in an AVI file, the source left out: ours %.2f ms (the capture thread %.2f ms), ffmpeg -c:v rawvideo one thread then synced and dropped %.2f ms (%.2f ms left in the page cache); both lossless)\n",
    f / n / o, n, o, t, f / n, c / n }'

# --- MJPEG from RGB24
read -r _ _ _ n < <("$bench" mjpeg "$scratch/ours.avi" "$frames" "$scratch/src.bgr" 2>/dev/null)
# The driver's frames are bottom-up; ffmpeg's raw input and the quality reference are the same frames top-down.
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/src.bgr" -vf vflip -f rawvideo \
  "$scratch/src-top.bgr"
rm -f "$scratch/src.bgr"
ours_psnr=$(psnr_y "$scratch/ours.avi" bgr24 "$scratch/src-top.bgr")
ours_kb=$(awk -v b="$(stat -c %s "$scratch/ours.avi")" -v n="$n" 'BEGIN { printf "%.0f", b / n / 1000 }')
q=2
matched="the coarsest -q:v at least as good as ours"
for try in 2 3 4 5 6 7 8 10 12; do
  ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt bgr24 -s $size -r 30 -i "$scratch/src-top.bgr" \
    -frames:v 60 -c:v mjpeg -q:v $try -pix_fmt yuvj422p -f avi "$scratch/probe.avi"
  ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/src-top.bgr" -frames:v 60 \
    -f rawvideo "$scratch/probe-src.bgr"
  p=$(psnr_y "$scratch/probe.avi" bgr24 "$scratch/probe-src.bgr")
  if awk -v p="$p" -v o="$ours_psnr" 'BEGIN { exit !(p >= o) }'; then
    q=$try
  else
    [ "$try" = 2 ] && matched="its finest -q:v, still below ours"
    break
  fi
done
rm -f "$scratch/probe.avi" "$scratch/probe-src.bgr"
read -r ours_ms n ours_thread < <(ours_cost mjpeg)
ff_total=$(ffmpeg_cost bgr24 "$scratch/src-top.bgr" -c:v mjpeg -q:v $q -pix_fmt yuvj422p)
ff_ms=$(awk -v t="$ff_total" -v n="$n" 'BEGIN { printf "%.3f", t / n }')
ff_psnr=$(psnr_y "$scratch/ff.avi" bgr24 "$scratch/src-top.bgr")
ff_kb=$(awk -v b="$(stat -c %s "$scratch/ff.avi")" -v n="$n" 'BEGIN { printf "%.0f", b / n / 1000 }')
awk -v o="$ours_ms" -v t="$ours_thread" -v f="$ff_ms" -v n="$n" -v q="$q" -v op="$ours_psnr" -v fp="$ff_psnr" \
  -v ok="$ours_kb" -v fk="$ff_kb" -v m="$matched" 'BEGIN {
  printf "record-mjpeg: %.2fx ffmpeg (CPU per frame to get %d frames of 1920x1080 RGB24 from the test pattern compressed to MJPEG 4:2:2 onto the disk in an AVI file, the source left out: ours %.2f ms (the capture thread %.2f ms) at its default quality, %s KB and luma PSNR %.2f dB a frame; ffmpeg -c:v mjpeg -q:v %d (%s) one thread then synced and dropped %.2f ms, %s KB and %.2f dB)\n",
    f / o, n, o, t, ok, op, q, m, f, fk, fp }'
rm -f "$scratch/src-top.bgr" "$scratch/ours.avi" "$scratch/ff.avi"

# --- MJPG pass-through: the driver's JPEG frames stored as they come
# Small frames: 3000 of them (FRAMES_COPY), so that neither side's fixed cost of a recording swamps the figure.
"$bench" mjpg "$scratch/ours.avi" "${FRAMES_COPY:-3000}" "$scratch/src.mjpeg" >/dev/null 2>&1
read -r ours_ms n ours_thread < <(frames="${FRAMES_COPY:-3000}" ours_cost mjpg)
ours_kb=$(awk -v b="$(stat -c %s "$scratch/ours.avi")" -v n="$n" 'BEGIN { printf "%.0f", b / n / 1000 }')
copy_job=$(for ((i = 0; i < rounds; i++)); do
  rm -f "$scratch/ff.avi"
  sync
  cpu_of bash -c 'ffmpeg -nostdin -v error -y -threads 1 -f mjpeg -framerate 30 -i "$0" -c:v copy -f avi "$1" &&
    sync -d "$1" && drop_cached "$1"' "$scratch/src.mjpeg" "$scratch/ff.avi"
done | min)
copy_base=$(for ((i = 0; i < rounds; i++)); do
  cpu_of ffmpeg -nostdin -v error -y -threads 1 -f mjpeg -framerate 30 -i "$scratch/src.mjpeg" -c copy -f null -
done | min)
ff_n=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$scratch/ff.avi")
rm -f "$scratch/src.mjpeg" "$scratch/ours.avi" "$scratch/ff.avi"
awk -v o="$ours_ms" -v t="$ours_thread" -v j="$copy_job" -v b="$copy_base" -v n="$n" -v fn="$ff_n" -v k="$ours_kb" 'BEGIN {
  f = (j - b) * 1000 / fn
  printf "record-mjpg-passthrough: %.2fx ffmpeg (CPU per frame to store %d of the driver'"'"'s 1920x1080 MJPG frames (%s KB) as they come in an AVI file on the disk, the source left out: ours %.3f ms (the capture thread %.3f ms), ffmpeg -f mjpeg -c:v copy one thread then synced and dropped %.3f ms)\n",
    f / o, n, k, o, t, f }'

[ "${MJPEG_4K:-1}" = 0 ] && exit 0
# --- 4K MJPEG in real time on 4 CPUs
size=3840x2160
frames4k="${FRAMES_4K:-300}"
RECORD_SIZE=$size "$bench" mjpeg "$scratch/ours.avi" 30 "$scratch/src.bgr" >/dev/null 2>&1
ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s $size -i "$scratch/src.bgr" -vf vflip -f rawvideo \
  "$scratch/src-top.bgr"
rm -f "$scratch/src.bgr"
ours_psnr=$(psnr_y "$scratch/ours.avi" bgr24 "$scratch/src-top.bgr")
q=2
matched="the coarsest -q:v at least as good as ours"
for try in 2 3 4 5 6 8; do
  ffmpeg -nostdin -v error -y -threads 4 -f rawvideo -pix_fmt bgr24 -s $size -r 30 -i "$scratch/src-top.bgr" \
    -c:v mjpeg -q:v $try -pix_fmt yuvj422p -f avi "$scratch/probe.avi"
  p=$(psnr_y "$scratch/probe.avi" bgr24 "$scratch/src-top.bgr")
  if awk -v p="$p" -v o="$ours_psnr" 'BEGIN { exit !(p >= o) }'; then
    q=$try
    ff_psnr=$p
  else
    if [ "$try" = 2 ]; then
      matched="its finest -q:v, still below ours"
      ff_psnr=$p
    fi
    break
  fi
done
rm -f "$scratch/probe.avi" "$scratch/ours.avi"
sync
line=$(RECORD_SIZE=$size RECORD_REAL_CLOCK=1 taskset -c 0-3 "$bench" mjpeg "$scratch/ours.avi" "$frames4k" 2>/dev/null)
ours_sync=$(cpu_of bash -c 'sync -d "$0" && drop_cached "$0"' "$scratch/ours.avi")
ours_kb=$(awk -v b="$(stat -c %s "$scratch/ours.avi")" -v n="$(echo "$line" | awk '{ print $4 }')" 'BEGIN { printf "%.0f", b / n / 1000 }')
rm -f "$scratch/ours.avi"
loops=$(((frames4k + 29) / 30 - 1))
sync
/usr/bin/time -f '%U %S %e %M' -o "$scratch/time4k" taskset -c 0-3 bash -c 'ffmpeg -nostdin -v error -y -threads 4 \
  -filter_threads 4 -f rawvideo -pix_fmt bgr24 -s '$size' -r 30 -stream_loop "$2" -i "$0" -threads 4 -c:v mjpeg \
  -q:v "$3" -pix_fmt yuvj422p -f avi "$1" && sync -d "$1" && drop_cached "$1"' \
  "$scratch/src-top.bgr" "$scratch/ff.avi" "$loops" "$q" >/dev/null
ff_n=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$scratch/ff.avi")
ff_kb=$(awk -v b="$(stat -c %s "$scratch/ff.avi")" -v n="$ff_n" 'BEGIN { printf "%.0f", b / n / 1000 }')
ff_base=$(cpu_of taskset -c 0-3 ffmpeg -nostdin -v error -y -threads 4 -f rawvideo -pix_fmt bgr24 -s $size -r 30 \
  -stream_loop "$loops" -i "$scratch/src-top.bgr" -c copy -f null -)
echo "$line $ours_sync $(cat "$scratch/time4k") $ff_base" | awk -v fn="$ff_n" -v q="$q" -v m="$matched" -v op="$ours_psnr" \
  -v ok="$ours_kb" -v fk="$ff_kb" -v fp="$ff_psnr" -v load="$(cut -d' ' -f1 /proc/loadavg)" '{
  n = $4; o = ($2 - $3) / 1000 + $12 * 1000 / n; f = ($13 + $14 - $17) * 1000 / fn
  printf "record-mjpeg-4k: %.2fx ffmpeg (CPU per frame to record 3840x2160 RGB24 from the test pattern at 30 fps on the real clock, pinned to 4 CPUs, compressed to MJPEG 4:2:2 onto the disk in an AVI file, the source left out: ours dropped %d of %d frames, %.2f ms a frame (the capture thread %.2f ms; the source %.2f ms more), %s KB and luma PSNR %.2f dB, peak memory %.0f MB; ffmpeg 4 threads -c:v mjpeg -q:v %d (%s) %.2f ms a frame, %s KB and %.2f dB, %.1f fps over its run, peak memory %.0f MB; load %s)\n",
    f / o, $7, $9, o, ($5 - $3) / 1000, $3 / 1000, ok, op, $11, q, m, f, fk, fp, fn / $15, $16 / 1024, load }'
