#!/bin/sh
# Makes docs/deep.png: frames of the recorder on its way to the star place,
# at zoom 1e20, 1e100, 1e300, 1e600, 1e1000 and 1e1080, each the first
# frame of a recording that starts at that depth. Installs ImageMagick and
# builds zoomrec when missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" native docs
if [ ! -x "$root/build/zoomrec" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$(nproc)" --target zoomrec
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
frames=""
for width in 3e-20 3e-100 3e-300 3e-600 3e-1000 3e-1080; do
  "$root/build/zoomrec" --force --place star --width "$width" --steps 1 --last-frame "$width.png" sheet.fra >/dev/null
  frames="$frames $width.png"
done
# shellcheck disable=SC2086
montage $frames -tile 3x2 -geometry 320x200+2+2 "$root/docs/deep.png"
