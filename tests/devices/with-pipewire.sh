#!/bin/sh
# Runs COMMAND with a PipeWire sound server (pipewire and wireplumber) as a desktop session has one, started
# here with everything private: its runtime folder, its configuration, and the ALSA configuration that makes
# PipeWire an ALSA input. The shared root's /etc/alsa stays as it is, so other programs keep their `default`.
#   with-pipewire.sh ASOUNDRC_OUT COMMAND [ARG]...
# PipeWire records from the loopback card's capture side, substream 3 (hw:Loopback,0,3); its beep goes into
# hw:Loopback,1,3. ASOUNDRC_OUT receives an asoundrc that offers the server as `pipewire` and as `default`:
# a program whose HOME holds it as .asoundrc sees the server as a desktop user does.
# The ALSA plugin comes from Debian's pipewire-alsa, unpacked by scripts/install-deps --test without the files
# that would make it every program's default.
set -eu
asoundrc=$1
shift
plugins=${VIDOLAN_PIPEWIRE_ALSA_LIB:-/usr/local/lib/vidolan-test/alsa-lib}
for tool in pipewire wireplumber wpctl dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "with-pipewire: $tool is missing (scripts/install-deps --test)" >&2; exit 2; }
done
[ -f "$plugins/libasound_module_pcm_pipewire.so" ] \
    || { echo "with-pipewire: no $plugins/libasound_module_pcm_pipewire.so (scripts/install-deps --test)" >&2; exit 2; }
# The session bus wireplumber expects of a desktop.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$asoundrc" "$@"
fi
private=$(mktemp -d)
export XDG_RUNTIME_DIR="$private/run"
mkdir -p "$XDG_RUNTIME_DIR" "$private/config/pipewire/pipewire.conf.d" "$private/config/wireplumber/bluetooth.lua.d"
chmod 700 "$XDG_RUNTIME_DIR"
# The VM has no udev, so wireplumber's device monitor finds no card: the source is named here instead.
cat >"$private/config/pipewire/pipewire.conf.d/loopback-source.conf" <<CONF
context.objects = [
    { factory = adapter
      args = {
          factory.name = api.alsa.pcm.source
          node.name = "loopback-capture"
          node.description = "Loopback card, capture 3"
          media.class = "Audio/Source"
          api.alsa.path = "hw:Loopback,0,3"
          audio.rate = 48000
          audio.channels = 2
          priority.session = 2000
          priority.driver = 2000
      }
    }
]
CONF
# No Bluetooth: its monitor wants systemd-logind, which the VM does not run, and wireplumber quits without it.
echo "-- no Bluetooth here" >"$private/config/wireplumber/bluetooth.lua.d/90-enable-all.lua"
cat >"$asoundrc" <<CONF
pcm_type.pipewire { lib "$plugins/libasound_module_pcm_pipewire.so" }
ctl_type.pipewire { lib "$plugins/libasound_module_ctl_pipewire.so" }
pcm.pipewire {
    type pipewire
    playback_node "-1"
    capture_node "-1"
    hint { show on description "PipeWire Sound Server" }
}
pcm.!default {
    type pipewire
    playback_node "-1"
    capture_node "-1"
    hint { show on description "Default ALSA Output (currently PipeWire Media Server)" }
}
ctl.!default { type pipewire }
CONF
XDG_CONFIG_HOME="$private/config" pipewire >"$private/pipewire.log" 2>&1 &
server=$!
# wireplumber gives up when the server's socket is not there yet.
i=0
while [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
XDG_CONFIG_HOME="$private/config" wireplumber >"$private/wireplumber.log" 2>&1 &
session=$!
# Ready when wireplumber has made the loopback source the default one.
i=0
until wpctl inspect @DEFAULT_AUDIO_SOURCE@ 2>/dev/null | grep -q loopback-capture; do
    i=$((i + 1))
    if [ $i -gt 120 ]; then
        echo "with-pipewire: no default source after 60 s" >&2
        tail -n 5 "$private/pipewire.log" "$private/wireplumber.log" >&2
        break
    fi
    sleep 0.5
done
rc=0
"$@" || rc=$?
kill "$session" "$server" 2>/dev/null || true
wait "$session" "$server" 2>/dev/null || true
rm -rf "$private"
exit $rc
