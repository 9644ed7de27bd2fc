#!/bin/bash
# lupdate finds the program's texts: a box, a title, a template, a menu, a capture message with numbers.
# Then the real program, installed with a German translation, shows its help in German under LANG=de_DE.
set -eu
lupdate=$1 src=$2 out=$3 program=$4 translationsFromBin=$5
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
    'Drive %1: is full. %2 kept %3 frames (%4 seconds); %5 %6 could not be stored.' \
    'Colour bars'; do
    grep -qF "<source>$text</source>" "$out" || { echo "not extracted: $text"; status=1; }
done
echo "$(grep -c '<message>' "$out") texts extracted"

lrelease=$(dirname "$lupdate")/lrelease
[ -x "$lrelease" ] || lrelease=$(command -v lrelease || true)
if [ -n "$lrelease" ]; then
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    mkdir -p "$prefix/bin" "$prefix/bin/$translationsFromBin"
    cp "$program" "$prefix/bin/vidolan"
    cat > "$prefix/vidolan_de.ts" <<'TS'
<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context><name>Vidolan</name>
<message><source>Record the enabled sessions without a window, then exit.</source>
<translation>Nimmt die eingeschalteten Sitzungen ohne Fenster auf und endet.</translation></message>
</context>
</TS>
TS
    "$lrelease" -silent "$prefix/vidolan_de.ts" -qm "$prefix/bin/$translationsFromBin/vidolan_de.qm"
    german=$(LANG=de_DE.UTF-8 LC_ALL= LANGUAGE= QT_QPA_PLATFORM=offscreen "$prefix/bin/vidolan" --help)
    english=$(LANG=C.UTF-8 LC_ALL= LANGUAGE= QT_QPA_PLATFORM=offscreen "$prefix/bin/vidolan" --help)
    grep -qF "Nimmt die eingeschalteten Sitzungen" <<<"$german" \
        || { echo "the installed German translation was not used:"; echo "$german"; status=1; }
    grep -qF "Record the enabled sessions without" <<<"$english" \
        || { echo "without a translation for the language the help is not the written text:"; echo "$english"; status=1; }
fi
exit $status
