#!/bin/sh
# Installs what is missing, builds, and plays a synthetic recording made by
# the build's own sample maker. Extra arguments go to zoomplay.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target zoomplay zoomsample
mkdir -p "$root/demo"
[ -f "$root/demo/zoom0001.fra" ] || "$root/build/zoomsample" --steps 1500 "$root/demo"
cd "$root/demo"
[ "$#" -gt 0 ] || set -- zoom0001.fra
exec "$root/build/zoomplay" --last-frame last-frame.png "$@"
