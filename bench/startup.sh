#!/bin/bash
# How soon the programs get going, as a user meets it, each figure the
# minimum and the median over RUNS runs, in milliseconds from the moment the
# program is started:
#   - zoomrec in an empty folder with default options, to its first step:
#     the path file it writes is the last thing before that step, so its
#     modification time marks it;
#   - zoomrec --steps 1 in an empty folder, the whole process (the first
#     step, and the end);
#   - the demo's first picture at each place: the first exported frame of
#     zoomplay --demo --headless --max-steps 1 --place NAME --export DIR/
#     (the program is ended once it is written: a deep place's reference
#     orbit goes on in the background, and ending waits for it);
#   - zoomplay --demo --headless --max-steps 1 --seed N, the whole process,
#     for N = 1..RUNS (a seed picks a place; a deep place's end waits for its
#     reference orbit).
# File times advance with the kernel's clock tick (4 ms here), so the
# figures read from them are up to one tick early.
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_us() { echo "${EPOCHREALTIME/./}"; }
# Microseconds of a file's modification time.
file_us() { stat -c %.6Y "$1" | tr -d .; }
# Minimum and median of the microseconds on standard input, in milliseconds.
min_median() {
  sort -n | awk '{ v[NR] = $1 } END { printf "%6.1f %6.1f\n", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'
}
report() { printf '%-52s min %s ms, median %s ms\n' "$1" $(min_median); }
# Starts COMMAND... in the folder, waits until FILE exists there and the
# program has gone on past it (SETTLED exists too), ends the program, and
# prints the microseconds from the start to FILE's modification time.
until_file() {
  local folder=$1 file=$2 settled=$3
  shift 3
  local start pid
  start=$(now_us)
  (cd "$folder" && exec "$@" >/dev/null 2>&1 </dev/null) &
  pid=$!
  while [ ! -e "$folder/$settled" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.001; done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [ -e "$folder/$file" ] || { echo "no $file from: $*" >&2; exit 1; }
  echo $(($(file_us "$folder/$file") - start))
}
fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run/frames"
}

echo "startup of $build, $runs runs each"
for _ in $(seq "$runs"); do
  fresh
  until_file "$work/run" dijuit.dat zoom0001.fra.part "$build/zoomrec" zoom0001.fra
done | report "zoomrec, empty folder, default options: first step"

for _ in $(seq "$runs"); do
  fresh
  start=$(now_us)
  (cd "$work/run" && "$build/zoomrec" --steps 1 zoom0001.fra >/dev/null)
  echo $(($(now_us) - start))
done | report "zoomrec --steps 1, empty folder: whole process"

# The demo's places, as it names them.
places=$("$build/zoomplay" --demo --headless --place '?' 2>&1 | sed -n "s/.*the demo's places: //p" | tr -d ,)
[ -n "$places" ] || { echo "zoomplay names no places" >&2; exit 1; }
slowest=0
for place in $places; do
  for _ in $(seq "$runs"); do
    fresh
    until_file "$work/run" frames/000001.png frames/000001.png "$build/zoomplay" --demo --headless --seed 1 \
      --max-steps 1 --place "$place" --export frames/
  done >"$work/times"
  report "demo first picture, $place" <"$work/times"
  median=$(min_median <"$work/times" | awk '{ print $2 }')
  slowest=$(awk -v a="$slowest" -v b="$median" 'BEGIN { print (b > a ? b : a) }')
done
echo "demo first picture, slowest median over the places: $slowest ms"

for seed in $(seq "$runs"); do
  fresh
  start=$(now_us)
  (cd "$work/run" && "$build/zoomplay" --demo --headless --max-steps 1 --seed "$seed" >/dev/null </dev/null)
  echo $(($(now_us) - start))
done | report "zoomplay --demo --max-steps 1 --seed 1..$runs: process"
