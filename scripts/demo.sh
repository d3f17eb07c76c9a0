#!/bin/sh
# Installs what building and running the programs needs, when missing,
# builds them and plays the live demo: a zoom computed as it plays, no files
# needed. Extra arguments go to zoomplay.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" native
# A build of its own leaves the tests out, which need more than the demo;
# one that scripts/test.sh configured keeps them.
tests=""
[ -f "$root/build/CMakeCache.txt" ] || tests=-DZOOMPLAY_TESTS=OFF
# shellcheck disable=SC2086
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release $tests >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target zoomplay zoomrec
exec "$root/build/zoomplay" --demo "$@"
