#!/bin/sh
# Headless playback of a long recording as a whole process: makes a
# synthetic recording of STEPS steps (default 10000) and times zoomplay on it.
# Usage: bench/playback.sh [BUILD_DIR] [STEPS] [RUNS]
set -eu
build=$(cd "${1:-build}" && pwd)
steps=${2:-10000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Noise: every tested pixel takes a value, the heaviest recording there is.
"$build/zoomsample" --noise --steps "$steps" "$work" >/dev/null
bytes=$(wc -c <"$work/zoom0001.fra")
echo "recording: $steps steps, $bytes bytes"
i=0
while [ "$i" -lt "$runs" ]; do
  start=$(date +%s%N)
  (cd "$work" && "$build/zoomplay" --headless --seed 1 zoom0001.fra >/dev/null)
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  echo "run $((i + 1)): ${ms} ms, $(( steps * 1000 / (ms > 0 ? ms : 1) )) steps/s"
  i=$((i + 1))
done
