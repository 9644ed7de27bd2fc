#!/usr/bin/env bash
# Compares our services with ffmpeg and GStreamer doing the same job, side by side in one run; one line per
# comparison, each figure as min-max over its rounds and each ratio as the min-max of the per-round ratios.
# Usage: bench/compare.sh [build-directory]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for script in "$here"/avifile/compare.sh "$here"/codec/compare.sh "$here"/codec/compare-libav.sh "$here"/record/compare.sh "$here"/startup/compare.sh; do
  [ -x "$script" ] && bash "$script" "$build"
done
exit 0
