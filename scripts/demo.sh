#!/bin/sh
# Installs what building and running the programs needs, when missing,
# builds them and plays the live demo: a zoom computed as it plays, no files
# needed. Extra arguments go to zoomplay.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" native
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target zoomplay zoomrec
exec "$root/build/zoomplay" --demo "$@"
