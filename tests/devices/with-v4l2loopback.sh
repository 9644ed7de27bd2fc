#!/bin/sh
# Builds v4l2loopback from Debian's source (v4l2loopback-source) against the headers of the kernel the device VM
# boots (linux-headers-amd64, matching linux-image-amd64) into DIR, then runs COMMAND. A module already built
# there for that kernel is kept.
#   with-v4l2loopback.sh DIR COMMAND [ARG]...
set -eu
mkdir -p "$1"
dir=$(cd "$1" && pwd)
shift
kver=""
for image in /boot/vmlinuz-*; do
    [ -e "$image" ] || continue
    v=${image#/boot/vmlinuz-}
    [ -e "/lib/modules/$v/modules.dep" ] && kver=$v
done
src=/usr/src/v4l2loopback.tar.bz2
if [ -z "$kver" ] || [ ! -d "/lib/modules/$kver/build" ] || [ ! -f "$src" ]; then
    echo "with-v4l2loopback: needs linux-image-amd64, linux-headers-amd64 and v4l2loopback-source" \
        "(scripts/install-deps --test)" >&2
    exit 2
fi
if [ ! -f "$dir/v4l2loopback.ko" ] || [ "$(cat "$dir/kernel" 2>/dev/null)" != "$kver" ]; then
    rm -rf "$dir"
    mkdir -p "$dir/src"
    tar -xjf "$src" -C "$dir/src"
    make -s -C "/lib/modules/$kver/build" M="$dir/src/modules/v4l2loopback" modules >"$dir/build.log" 2>&1 \
        || { cat "$dir/build.log" >&2; exit 2; }
    cp "$dir/src/modules/v4l2loopback/v4l2loopback.ko" "$dir/"
    echo "$kver" >"$dir/kernel"
fi
exec "$@"
