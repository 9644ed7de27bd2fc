#!/bin/sh
# Runs in the device VM (scripts/device-vm): says what devices there are, then runs the device tests, the
# unplugging one last, since it takes the camera away for a moment. Results (JUnit XML) go to RESULTS.
#   inside-vm.sh DEVICE_TESTS RESULTS [FILTER]
# With FILTER only those tests run (in a VM made for them, such as one with two cameras).
tests=$1 results=$2 only=$3
mkdir -p "$results"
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
