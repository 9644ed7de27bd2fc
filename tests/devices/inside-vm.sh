#!/bin/sh
# Runs in the device VM (scripts/device-vm): says what devices there are, then runs the device tests, the
# unplugging one last, since it takes the camera away for a moment. Results (JUnit XML) go to RESULTS.
#   inside-vm.sh DEVICE_TESTS RESULTS [FILTER [V4L2LOOPBACK_DIR]]
# With FILTER (not empty) only those tests run (in a VM made for them, such as one with two cameras); the sync
# tests (Sync.*) run beside a PipeWire server of their own (with-pipewire.sh). With V4L2LOOPBACK_DIR its
# v4l2loopback.ko gives four loopback cameras, /dev/video10 to /dev/video13.
tests=$1 results=$2 only=${3:-} loopback=${4:-}
here=$(dirname "$0")
mkdir -p "$results"
# With pipewire-alsa installed, ALSA's `default` (and a `pipewire` PCM) is the sound server, which no one runs in
# the VM: the tests record from the card as a machine without a sound server does. The root is a RAM overlay
# here, so the host keeps its configuration.
rm -f /etc/alsa/conf.d/99-pipewire-default.conf /etc/alsa/conf.d/50-pipewire.conf
# Loopback cameras for the sync tests, which their sources feed (with-v4l2loopback.sh built the module).
if [ -n "$loopback" ]; then
    insmod "$loopback/v4l2loopback.ko" devices=4 video_nr=10,11,12,13 exclusive_caps=1,1,1,1 \
        card_label="Loopback 10,Loopback 11,Loopback 12,Loopback 13" || echo "v4l2loopback did not load"
fi
echo "== devices"
v4l2-ctl -d /dev/video0 -D | sed -n 's/^\s*\(Card type\|Driver name\)\s*:/\1:/p'
echo "capture PCMs:"; arecord -L | grep -v '^ ' | tr '\n' ' '; echo
export QT_QPA_PLATFORM=offscreen
rc=0
if [ -n "$only" ]; then
    case "$only" in
    Sync*)
        export VIDOLAN_PIPEWIRE_ASOUNDRC=/run/pipewire-asoundrc SYNC_KEEP_DIR="$results"
        "$here/with-pipewire.sh" "$VIDOLAN_PIPEWIRE_ASOUNDRC" \
            "$tests" --gtest_filter="$only" --gtest_output=xml:"$results/only.xml" || rc=1
        ;;
    *) "$tests" --gtest_filter="$only" --gtest_output=xml:"$results/only.xml" || rc=1 ;;
    esac
    exit $rc
fi
"$tests" --gtest_filter=-*Unplugged*:*TwoCameras*:Sync.* --gtest_output=xml:"$results/devices.xml" || rc=1
# A program a failed test left running would hold the camera and fail the unplugging tests as well.
pkill -KILL -x vidolan 2>/dev/null && sleep 1
"$tests" --gtest_filter=*Unplugged* --gtest_output=xml:"$results/unplug.xml" || rc=1
exit $rc
