#!/usr/bin/env bash
# Ten minutes of the flash-and-beep signal recorded by vidolan and by ffmpeg from the same kind of devices, in the
# device VM: offset of the first and last flash to its beep and the drift per minute, side by side.
# Not part of `make test` (it takes about 15 minutes); run it by hand:
#   bench/sync/ten-minutes.sh [build-directory] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="$(cd "${1:-$root/build}" && pwd)"
seconds=${2:-600}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat >"$out/inside.sh" <<INSIDE
#!/bin/sh
# As the device tests: the card is ALSA's default, no sound server; two loopback cameras.
rm -f /etc/alsa/conf.d/99-pipewire-default.conf /etc/alsa/conf.d/50-pipewire.conf
insmod "$build/tests/devices/v4l2loopback/v4l2loopback.ko" devices=2 video_nr=10,11 exclusive_caps=1,1 || exit 2
B="$build/tests/devices"
\$B/flash_beep /dev/video10 YUYV 320 240 15 hw:CARD=Loopback,DEV=1,SUBDEV=0 >/dev/null & g1=\$!
\$B/flash_beep /dev/video11 YUYV 320 240 15 hw:CARD=Loopback,DEV=1,SUBDEV=1 >/dev/null & g2=\$!
sleep 10
home=/tmp/vidolan-bench; mkdir -p \$home/config/vidolan \$home/Videos
echo "v4l2 /dev/video10" >\$home/config/vidolan/drivers
echo "plughw:CARD=Loopback,DEV=0,SUBDEV=0" >\$home/config/vidolan/sound-input
printf 'session1.flags = 0x3\nsession1.frameRate = 15\nsession1.file1.limit = $seconds\n' >\$home/bench.settings
HOME=\$home XDG_CONFIG_HOME=\$home/config XDG_VIDEOS_DIR=\$home/Videos \\
    "$build/vidolan" --record --no-prompt --settings \$home/bench.settings >/dev/null 2>&1 &
v=\$!
ffmpeg -v error -y -f v4l2 -i /dev/video11 -f alsa -i plughw:CARD=Loopback,DEV=0,SUBDEV=1 -t $seconds \\
    -c:v mjpeg -q:v 5 -c:a pcm_s16le /tmp/ffmpeg.avi
wait \$v
echo "vidolan: \$(\$B/sync_measure \$home/Videos/Capture0.avi)"
echo "ffmpeg:  \$(\$B/sync_measure /tmp/ffmpeg.avi)"
kill \$g1 \$g2
INSIDE
bash "$root/tests/devices/with-v4l2loopback.sh" "$build/tests/devices/v4l2loopback" \
    env DEVICE_VM_TIMEOUT=$((seconds * 2 + 300)) "$root/scripts/device-vm" -o "$out" sh "$out/inside.sh" \
    | grep -E '^(vidolan|ffmpeg):'
