#!/bin/bash
# The cost of one playback step as a user meets it: the whole-process time of
# zoomplay --headless on a 4,000-step recording minus that on its first 300
# steps, over the 3,700 steps between, beside two copies of a frame between
# 64-byte aligned blocks (zoombench's BM_TwoFrameCopies) timed in the same
# run. Two recordings: a real Mandelbrot zoom made by zoomrec, and the worst
# case, random values, where every tested pixel takes a value. The step is
# worked out from the fastest run of each length, and for each pair of runs
# (one long, one short, one right after the other) with the median over the
# pairs.
# Usage: bench/step_process.sh [BUILD_DIR] [RUNS]   (defaults: build, 21)
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-21}
steps=4000
short_steps=300
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/zoom" "$work/noise"
(cd "$work/zoom" && "$build/zoomrec" --steps "$steps" zoom0001.fra >/dev/null)
"$build/zoomsample" --noise --steps "$steps" "$work/noise" >/dev/null

# Microseconds of one whole run of zoomplay in FOLDER, with extra options.
run_us() {
  local folder=$1
  shift
  local start=$EPOCHREALTIME
  (cd "$folder" && "$build/zoomplay" --headless --seed 1 "$@" zoom0001.fra >/dev/null </dev/null)
  local end=$EPOCHREALTIME
  echo $(( ${end/./} - ${start/./} ))
}

# Minimum and median of the numbers on standard input.
min_median() { sort -n | awk '{ v[NR] = $1 } END { print v[1], v[int((NR + 1) / 2)] }'; }

# Nanoseconds of the floor: the median of several repetitions.
floor_ns() {
  "$build/bench/zoombench" --benchmark_filter='^BM_TwoFrameCopies$' --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 ~ /_median"?$/ { print $3 }'
}

floor_before=$(floor_ns)
for kind in zoom noise; do
  : >"$work/$kind.runs"
  run_us "$work/$kind" >/dev/null  # warm-up: the files into the page cache
  for _ in $(seq "$runs"); do
    # The machine's drift falls mostly on both runs of a pair.
    long=$(run_us "$work/$kind")
    short=$(run_us "$work/$kind" --max-steps "$short_steps")
    echo "$long $short" >>"$work/$kind.runs"
  done
done
floor_after=$(floor_ns)
floor=$(echo "$floor_before $floor_after" | awk '{ print ($1 + $2) / 2 }')

echo "floor: two frame copies ${floor_before} ns before, ${floor_after} ns after the runs"
for kind in zoom noise; do
  bytes=$(wc -c <"$work/$kind/zoom0001.fra")
  read -r long_min long_median < <(cut -d' ' -f1 "$work/$kind.runs" | min_median)
  read -r short_min short_median < <(cut -d' ' -f2 "$work/$kind.runs" | min_median)
  read -r _ step_median < <(awk -v n=$((steps - short_steps)) '{ print ($1 - $2) / n }' "$work/$kind.runs" | min_median)
  awk -v kind="$kind" -v bytes="$bytes" -v lmin="$long_min" -v lmed="$long_median" -v smin="$short_min" \
    -v smed="$short_median" -v stepMed="$step_median" -v floor="$floor" -v runs="$runs" \
    -v steps="$steps" -v short="$short_steps" '
    BEGIN {
      name = kind == "zoom" ? "Mandelbrot zoom" : "random values (worst case)"
      printf "%s, %d bytes, %d pairs of runs: %d steps %.1f ms (min) %.1f ms (median), %d steps %.1f / %.1f ms\n",
             name, bytes, runs, steps, lmin / 1000, lmed / 1000, short, smin / 1000, smed / 1000
      stepMin = (lmin - smin) / (steps - short)
      printf "  step %.2f us (fastest runs) %.2f us (median over pairs): %.2f / %.2f times the floor\n",
             stepMin, stepMed, stepMin * 1000 / floor, stepMed * 1000 / floor
    }'
done
