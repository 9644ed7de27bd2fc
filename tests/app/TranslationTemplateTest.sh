#!/bin/bash
# lupdate finds the program's texts: a box, a title, a template, a menu, a capture message, a printf format.
set -eu
lupdate=$1 src=$2 out=$3
mkdir -p "$(dirname "$out")"
"$lupdate" -silent -locations none "$src" -ts "$out"
status=0
for text in \
    'No Video Source Setup available for this driver' \
    'Hit Esc or RightMouse to Abort' \
    'Audio Format Setup' \
    '&amp;File' \
    'There is no capture driver %1.' \
    'Cannot create %1: %2' \
    'Drive %c: is full. %s kept %d frames (%.2f seconds); %d %s could not be stored.' \
    'Colour bars'; do
    grep -qF "<source>$text</source>" "$out" || { echo "not extracted: $text"; status=1; }
done
echo "$(grep -c '<message>' "$out") texts extracted"
exit $status
