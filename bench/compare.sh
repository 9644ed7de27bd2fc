#!/usr/bin/env bash
# Compares our services with ffmpeg on the same input in one run; one line per comparison, as a ratio.
# Usage: bench/compare.sh [build-directory]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
for script in "$here"/avifile/compare.sh "$here"/codec/compare.sh "$here"/codec/compare-libav.sh "$here"/record/compare.sh; do
  [ -x "$script" ] && bash "$script" "$build"
done
exit 0
