#!/usr/bin/env bash
# ffmpeg's figures for each kind of row of the sync test (tests/devices/SyncDeviceTest.cpp), recorded in the
# device VM from the same kinds of devices and sound inputs, side by side as the test runs its rows: ffmpeg
# -f v4l2 + -f alsa, MJPEG and 16-bit PCM in AVI, measured by sync_measure. ffmpeg has no tone input and no
# window: its vivid Webcam row records `default`. One line per row.
# Not part of `make test` (about 3 minutes); run it by hand:
#   bench/sync/ffmpeg-rows.sh [build-directory] [seconds]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
build="$(cd "${1:-$root/build}" && pwd)"
seconds=${2:-60}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cat >"$out/rows.sh" <<INSIDE
#!/bin/sh
B="$build/tests/devices"
\$B/flash_beep /dev/video10 YUYV 320 256 15 hw:CARD=Loopback,DEV=1,SUBDEV=0 >/dev/null & g1=\$!
\$B/flash_beep /dev/video11 MJPG 640 360 15 hw:CARD=Loopback,DEV=1,SUBDEV=1 >/dev/null & g2=\$!
\$B/flash_beep /dev/video13 YUYV 160 128 15 hw:CARD=Loopback,DEV=1,SUBDEV=3 >/dev/null & g3=\$!
v4l2-ctl -d /dev/video1 -i 2 -s pal >/dev/null
mkdir -p /tmp/pw-home && cp "\$1" /tmp/pw-home/.asoundrc
sleep 15
rec() { # name, HOME, ffmpeg's input options
    name=\$1 home=\$2; shift 2
    HOME=\$home ffmpeg -nostdin -v error -y -f v4l2 "\$@" -t $seconds -c:v mjpeg -q:v 5 -c:a pcm_s16le /tmp/\$name.avi \\
        >/tmp/\$name.log 2>&1
    echo \$? >/tmp/\$name.rc
}
rec loopback-yuyv-default /root -input_format yuyv422 -video_size 320x256 -framerate 15 -i /dev/video10 -f alsa -i default &
r1=\$!
rec loopback-mjpg-plughw /root -input_format mjpeg -video_size 640x360 -framerate 15 -i /dev/video11 \\
    -f alsa -i plughw:CARD=Loopback,DEV=0,SUBDEV=1 &
r2=\$!
rec vivid-webcam-default /root -input_format yuyv422 -video_size 320x180 -framerate 15 -i /dev/video0 -f alsa -i default &
r4=\$!
# Three at a time, as the test's waves: five encoders at once starve the emulated machine.
wait \$r1 \$r2 \$r4
rec loopback-yuyv-pipewire /tmp/pw-home -input_format yuyv422 -video_size 160x128 -framerate 15 -i /dev/video13 \\
    -f alsa -i pipewire &
r3=\$!
rec vivid-svideo-pal-default /root -input_format yuyv422 -video_size 352x288 -framerate 25 -i /dev/video1 \\
    -f alsa -i default &
r5=\$!
wait \$r3 \$r5
kill \$g1 \$g2 \$g3
# Measured once nothing records any more.
for name in loopback-yuyv-default loopback-mjpg-plughw loopback-yuyv-pipewire vivid-webcam-default \\
    vivid-svideo-pal-default; do
    echo "\$name exit \$(cat /tmp/\$name.rc): \$(\$B/sync_measure /tmp/\$name.avi)"
done
INSIDE
cat >"$out/inside.sh" <<INSIDE
#!/bin/sh
# As the sync test: the card is ALSA's default, four loopback cameras, vivid's two, and PipeWire on its own.
rm -f /etc/alsa/conf.d/99-pipewire-default.conf /etc/alsa/conf.d/50-pipewire.conf
insmod "$build/tests/devices/v4l2loopback/v4l2loopback.ko" devices=4 video_nr=10,11,12,13 exclusive_caps=1,1,1,1 \\
    || exit 2
"$root/tests/devices/with-pipewire.sh" /run/pipewire-asoundrc sh "$out/rows.sh" /run/pipewire-asoundrc
INSIDE
bash "$root/tests/devices/with-v4l2loopback.sh" "$build/tests/devices/v4l2loopback" \
    env DEVICE_VM_TIMEOUT=$((seconds * 2 + 300)) DEVICE_VM_MEM=2560M "DEVICE_VM_VIVID=n_devs=2 node_types=0x1,0x1" \
    "$root/scripts/device-vm" -o "$out" sh "$out/inside.sh" | grep -E ' exit [0-9]+: '
