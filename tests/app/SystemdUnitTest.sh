#!/usr/bin/env bash
# The systemd user unit and timer as `cmake --install` puts them: systemd's own check of both files, then the
# unit's ExecStart line run as systemd would run it for a user (its specifiers filled in), recording from the
# settings file where File > Save Settings writes it.
#   SystemdUnitTest.sh BUILD-DIRECTORY
set -uo pipefail
build="$1"
for tool in systemd-analyze ffprobe; do
  command -v "$tool" >/dev/null || { echo "SystemdUnitTest: $tool is missing (scripts/install-deps --test)"; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { tail -5 "$work/install.log"; exit 1; }
units="$prefix/lib/systemd/user"
service="$units/vidolan-record.service"
timer="$units/vidolan-record.timer"
[ -f "$service" ] && [ -f "$timer" ] || { echo "FAIL: the unit and timer are not installed in $units"; exit 1; }

# systemd-analyze checks the sections, keys and specifiers, that the program in ExecStart is there and executable,
# and that the timer has a unit to start. Any remark at all counts as a fault.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if ! (cd "$units" && systemd-analyze --user verify --man=no vidolan-record.service vidolan-record.timer) \
  >"$work/verify.log" 2>&1 || [ -s "$work/verify.log" ]; then
  fail "systemd-analyze verify: $(cat "$work/verify.log")"
fi
grep -q "^ExecStart=$prefix/bin/vidolan " "$service" || fail "ExecStart does not name the installed program: $(grep ExecStart "$service")"

# ExecStart as the user manager runs it: %h the home folder, %E the configuration folder, %% a percent sign.
home="$work/home"
config="$home/.config"
mkdir -p "$config/vidolan" "$home/Videos"
printf 'testpattern\n' >"$config/vidolan/drivers"
printf 'session1.flags = 0x2\nsession1.file1.limit = 1\n' >"$config/vidolan/settings"
exec_start="$(sed -n 's/^ExecStart=//p' "$service")"
command_line="$(printf '%s' "$exec_start" | sed -e "s|%h|$home|g" -e "s|%E|$config|g" -e 's|%%|%|g')"
case "$command_line" in *%*) fail "ExecStart holds a specifier this test does not know: $exec_start" ;; esac
read -r -a argv <<<"$command_line"
(cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
  "${argv[@]}") >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -ne 0 ]; then
  fail "ExecStart exited with $status: $(cat "$work/err")"
else
  avi="$home/Videos/Capture0.avi"
  streams="$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$avi" 2>&1 | tr '\n' ' ')"
  [ "$streams" = "video audio " ] || fail "the recording holds '$streams', not a video and a sound stream"
  grep -q 'Frames captured' "$work/out" || fail "no summary on standard output: $(cat "$work/out")"
fi

[ "$failures" -eq 0 ] && echo "SystemdUnitTest: the unit and timer verify, and ExecStart records"
exit $((failures > 0))
