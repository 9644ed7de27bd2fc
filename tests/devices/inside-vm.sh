#!/bin/sh
# Runs in the device VM (scripts/device-vm): says what devices there are, then runs the device tests, the
# unplugging one last, since it takes the camera away for a moment. Results (JUnit XML) go to RESULTS.
#   inside-vm.sh DEVICE_TESTS RESULTS [FILTER [V4L2LOOPBACK_DIR]]
# With FILTER (not empty) only those tests run (in a VM made for them, such as one with two cameras). With
# V4L2LOOPBACK_DIR its v4l2loopback.ko gives two loopback cameras, /dev/video10 and /dev/video11.
tests=$1 results=$2 only=${3:-} loopback=${4:-}
mkdir -p "$results"
# With pipewire-alsa installed, ALSA's `default` (and a `pipewire` PCM) is the sound server, which no one runs in
# the VM: the tests record from the card as a machine without a sound server does. The root is a RAM overlay
# here, so the host keeps its configuration.
rm -f /etc/alsa/conf.d/99-pipewire-default.conf /etc/alsa/conf.d/50-pipewire.conf
# Two loopback cameras for the sync test, which its sources feed (with-v4l2loopback.sh built the module).
if [ -n "$loopback" ]; then
    insmod "$loopback/v4l2loopback.ko" devices=2 video_nr=10,11 exclusive_caps=1,1 \
        card_label="Loopback YUYV,Loopback MJPG" || echo "v4l2loopback did not load"
fi
echo "== devices"
v4l2-ctl -d /dev/video0 -D | sed -n 's/^\s*\(Card type\|Driver name\)\s*:/\1:/p'
echo "capture PCMs:"; arecord -L | grep -v '^ ' | tr '\n' ' '; echo
export QT_QPA_PLATFORM=offscreen
rc=0
if [ -n "$only" ]; then
    "$tests" --gtest_filter="$only" --gtest_output=xml:"$results/only.xml" || rc=1
    exit $rc
fi
"$tests" --gtest_filter=-*Unplugged*:*TwoCameras* --gtest_output=xml:"$results/devices.xml" || rc=1
# A program a failed test left running would hold the camera and fail the unplugging tests as well.
pkill -KILL -x vidolan 2>/dev/null && sleep 1
"$tests" --gtest_filter=*Unplugged* --gtest_output=xml:"$results/unplug.xml" || rc=1
exit $rc
