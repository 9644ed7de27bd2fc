#!/usr/bin/env bash
# Ten minutes of the flash-and-beep signal recorded by vidolan and by ffmpeg side by side in the device VM, from
# the same sound input and two loopback cameras fed in step (flash_beep flashes and beeps at whole seconds of
# the monotonic clock, so any of its cameras pairs with its beeps): offset of the first and last flash to its
# beep and the drift per minute of each, one line each. The input is ALSA's `default` on the card (shared
# through dsnoop), or `pipewire`: a PipeWire server started in the VM (tests/devices/with-pipewire.sh), read
# through its ALSA plugin by both, as on a desktop. A minute's drift through PipeWire is mostly how far its times
# wander (0.3 ms over seconds); ten minutes say what is left of it.
# Not part of `make test` (about 13 minutes); run it by hand:
#   bench/sync/ten-minutes.sh [build-directory] [seconds] [default|pipewire]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="$(cd "${1:-$root/build}" && pwd)"
seconds=${2:-600}
input=${3:-default}
case "$input" in
default) beepInto=hw:CARD=Loopback,DEV=1,SUBDEV=0 ;;
pipewire) beepInto=hw:CARD=Loopback,DEV=1,SUBDEV=3 ;; # the server's source reads hw:Loopback,0,3
*) echo "ten-minutes: the input is default or pipewire, not $input" >&2; exit 2 ;;
esac
out=$(mktemp -d)
# The VM's console stays for a look when a line is missing.
console=${TMPDIR:-/tmp}/ten-minutes.console
trap 'rm -rf "$out"' EXIT
cat >"$out/inside.sh" <<INSIDE
#!/bin/sh
# As the device tests: the card is ALSA's default (the server's plugin only where its asoundrc is HOME's);
# two loopback cameras.
rm -f /etc/alsa/conf.d/99-pipewire-default.conf /etc/alsa/conf.d/50-pipewire.conf
insmod "$build/tests/devices/v4l2loopback/v4l2loopback.ko" devices=2 video_nr=10,11 exclusive_caps=1,1 || exit 2
B="$build/tests/devices"
# Small frames: both files live in the VM's memory.
\$B/flash_beep /dev/video10 YUYV 160 128 15 $beepInto >/dev/null & g1=\$!
\$B/flash_beep /dev/video11 YUYV 160 128 15 >/dev/null & g2=\$!
sleep 10
echo "started: flash_beep, vidolan and ffmpeg for $seconds s from $input"
home=/tmp/vidolan-bench; mkdir -p \$home/config/vidolan \$home/Videos
[ -n "\${1:-}" ] && cp "\$1" \$home/.asoundrc
echo "v4l2 /dev/video10" >\$home/config/vidolan/drivers
echo "$input" >\$home/config/vidolan/sound-input
printf 'session1.flags = 0x3\nsession1.frameRate = 15\nsession1.file1.limit = $((seconds + 1))\n' >\$home/bench.settings
HOME=\$home XDG_CONFIG_HOME=\$home/config XDG_VIDEOS_DIR=\$home/Videos VIDOLAN_TRACE_SYNC=\$home/sync.trace \\
    "$build/vidolan" --record --no-prompt --settings \$home/bench.settings >\$home/said 2>&1 &
v=\$!
HOME=\$home ffmpeg -nostdin -v error -y -f v4l2 -input_format yuyv422 -video_size 160x128 -framerate 15 \\
    -i /dev/video11 -f alsa -i $input -t $seconds -c:v mjpeg -q:v 5 -c:a pcm_s16le /tmp/ffmpeg.avi
echo "ffmpeg ended (\$?)"
wait \$v
echo "vidolan exit \$?: \$(grep 'Frames captured' \$home/said)"
echo "vidolan: \$(\$B/sync_measure \$home/Videos/Capture0.avi)"
echo "ffmpeg:  \$(\$B/sync_measure /tmp/ffmpeg.avi)"
echo "vidolan's sound times: \$(python3 "$root/bench/sync/sound-times.py" \$home/Videos/Capture0.avi \$home/sync.trace | tr '\n' ' ')"
kill \$g1 \$g2
INSIDE
# With the server, inside.sh runs beside it and is given the asoundrc that reaches it.
inside=(sh "$out/inside.sh")
if [ "$input" = pipewire ]; then
    inside=(sh "$root/tests/devices/with-pipewire.sh" /run/pipewire-asoundrc "${inside[@]}" /run/pipewire-asoundrc)
fi
bash "$root/tests/devices/with-v4l2loopback.sh" "$build/tests/devices/v4l2loopback" \
    env DEVICE_VM_TIMEOUT=$((seconds * 2 + 300)) DEVICE_VM_MEM=2560M "$root/scripts/device-vm" -o "$out" \
    "${inside[@]}" | tee "$console" | grep -E "^(started|vidolan|ffmpeg)"
