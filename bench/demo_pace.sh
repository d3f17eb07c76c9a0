#!/bin/bash
# The live demo's pace at built-in places, paced without a display on the
# cores given: for each place the time from the program's start to its
# first step, its steps a second, the worst lateness of a step and where
# the steps fell behind, from the times of the pacer's sleeps
# (strace). A step is late by the time between the end of one sleep and the
# start of the next, less a step's time; the stretches where that passes a
# frame of a 60 Hz display are listed by the step reached there (counted
# from the pace, 70 a second).
# Usage: bench/demo_pace.sh [BUILD_DIR] [STEPS] [CORES] [PLACE...]
#        (defaults: build, 4200, 0,1, every place of the demo)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
steps=${2:-4200}
cores=${3:-0,1}
shift $(($# < 3 ? $# : 3))
for tool in strace awk taskset; do
  command -v "$tool" >/dev/null || { echo "demo_pace.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
places=("$@")
if [ ${#places[@]} -eq 0 ]; then
  read -r -a places <<<"$(cd "$work" && "$build/zoomplay" --demo --place nowhere 2>&1 | sed -n 's/.*places: //p' | tr -d ',')"
fi
printf '%-10s %8s %8s %9s  %s\n' place "first ms" steps/s "worst ms" "late by more than a frame (step: ms)"
for place in "${places[@]}"; do
  trace=$work/trace.txt
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY taskset -c "$cores" strace -f -ttt \
    -e trace=execve,clock_nanosleep,nanosleep -o "$trace" "$build/zoomplay" --demo --place "$place" \
    --max-steps "$steps" >/dev/null 2>&1 </dev/null) || { printf '%-10s failed\n' "$place"; continue; }
  awk -v place="$place" -v steps="$steps" '
    NR == 1 { start = $2 + 0 }
    /nanosleep\(/ && !/resumed/ {
      tid = $1; t = $2 + 0; n[tid]++
      match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/)
      split(substr($0, RSTART, RLENGTH), f, /[=,]/)
      d = f[2] + f[4] / 1e9
      if (tid in last) { gap[tid, n[tid]] = t - last[tid]; at[tid, n[tid]] = t; if (t - last[tid] > worst[tid]) worst[tid] = t - last[tid] }
      else first[tid] = t
      last[tid] = t + d
    }
    END {
      best = ""; for (k in n) if (best == "" || n[k] > n[best]) best = k
      if (best == "") { printf "%-10s no sleeps\n", place; exit }
      late = worst[best] - 1 / 70; if (late < 0) late = 0
      list = ""; shown = 0
      for (i = 2; i <= n[best]; i++) {
        g = gap[best, i] - 1 / 70
        if (g > 1 / 60) {
          step = int((at[best, i] - first[best]) * 70)
          if (shown < 12) list = list sprintf(" %d:%.0f", step, 1000 * g)
          shown++
        }
      }
      if (shown > 12) list = list sprintf(" ... (%d in all)", shown)
      printf "%-10s %8.0f %8.1f %9.0f %s\n", place, 1000 * (first[best] - start), (steps - 1) / (last[best] - first[best]),
        1000 * late, list
    }' "$trace"
done
