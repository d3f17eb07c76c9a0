#!/bin/bash
# Two engines side by side in one run: builds an earlier commit (Release, in
# a git worktree in a temporary folder) beside this tree's build and prints
# their figures in one table:
# - pixels per second of whole 320x200 frames at three depths (bench/
#   frame_rate.cpp of this tree, compiled against each build's library; the
#   reference orbit and its table are made first and not timed);
# - zoomrec's ms/step over the last 600 steps of every built-in deep place
#   (a run of 601 steps from 600 steps before the place's end, less a run
#   of 1 step from there: the reference orbit cancels out);
# - the live demo at every place, paced without a display on the cores
#   given: steps a second and the worst lateness of a step, from the times
#   of the pacer's sleeps (strace), over its first DEMO_STEPS steps.
# A commit that lacks a program or whose library the frame program does not
# build against shows "-" in those rows.
# Usage: bench/compare.sh OLDCOMMIT [BUILD_DIR] [DEMO_STEPS] [DEMO_CORES]
#        (defaults: build, 2100, 0,1; BUILD_DIR is this tree's Release build)
set -eu
[ $# -ge 1 ] || { sed -n 2,17p "$0" | sed 's/^# \{0,1\}//'; exit 64; }
old=$1
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${2:-$here/build}" && pwd)
demo_steps=${3:-2100}
demo_cores=${4:-0,1}
jobs=${JOBS:-4}
for tool in git cmake strace awk; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
cleanup() {
  git -C "$here" worktree remove --force "$work/old" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "building $old in $work/old ..." >&2
git -C "$here" worktree add --detach "$work/old" "$old" >/dev/null 2>&1
cmake -S "$work/old" -B "$work/old-build" -DCMAKE_BUILD_TYPE=Release -DZOOMPLAY_BENCH=OFF >/dev/null
cmake --build "$work/old-build" -j "$jobs" --target zoomrec zoomplay >/dev/null 2>&1 ||
  cmake --build "$work/old-build" -j "$jobs" >/dev/null 2>&1 || true

# The frame program against each build's library (empty when it does not
# build there).
frame_program() {
  local src=$1 bld=$2 out=$3
  g++ -O2 -std=c++20 -I"$src/src" -I"$bld/generated" "$here/bench/frame_rate.cpp" "$bld/libzoomcore.a" \
    "$bld/libzoomheadless.a" -lmpfr -lgmp -pthread -o "$out" >/dev/null 2>&1 || rm -f "$out"
}
frame_program "$work/old" "$work/old-build" "$work/frame-old"
frame_program "$here" "$build" "$work/frame-new"

# Seconds of a whole command.
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null || return 1
  local end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

frames() {
  local program=$1 place=$2 zoom=$3 iterations=$4
  [ -x "$program" ] || { echo "-"; return; }
  "$program" "$place" "$zoom" "$iterations" 3 2>/dev/null || echo "-"
}

# The width 600 steps before a zoom (a decimal of any magnitude) ends.
width_before_end() {
  awk -v zoom="$1" 'BEGIN {
    split(tolower(zoom), p, "e"); m = p[1] + 0; e = (2 in p) ? p[2] + 0 : 0
    l = log(3) / log(10) - (log(m) / log(10) + e) + 600 * log(159 / 158) / log(10)
    x = int(l); if (l < x) x--; printf "%.6fe%d", 10 ^ (l - x), x }'
}

recording() {
  local zoomrec=$1 place=$2 zoom=$3
  [ -x "$zoomrec" ] || { echo "-"; return; }
  local width dir one many
  width=$(width_before_end "$zoom")
  dir=$(mktemp -d -p "$work")
  one=$(cd "$dir" && seconds "$zoomrec" --place "$place" --width "$width" --steps 1 a.fra) || { echo "-"; return; }
  many=$(cd "$dir" && seconds "$zoomrec" --place "$place" --width "$width" --steps 601 b.fra) || { echo "-"; return; }
  rm -rf "$dir"
  awk -v a="$one" -v b="$many" 'BEGIN { printf "%.2f", 1000 * (b - a) / 600 }'
}

# "steps/s worst-late-ms" of the demo at a place.
demo() {
  local zoomplay=$1 place=$2
  [ -x "$zoomplay" ] || { echo "- -"; return; }
  local trace=$work/trace.txt
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY taskset -c "$demo_cores" strace -f -ttt -e trace=clock_nanosleep,nanosleep \
    -o "$trace" "$zoomplay" --demo --place "$place" --max-steps "$demo_steps" >/dev/null 2>&1 </dev/null) ||
    { echo "- -"; return; }
  # The pacer is the thread that sleeps most; a step is late by the time
  # between the end of one of its sleeps and the start of the next, less a
  # frame's time.
  awk -v steps="$demo_steps" '
    /nanosleep\(/ && !/resumed/ {
      tid = $1; t = $2 + 0; n[tid]++
      match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/)
      split(substr($0, RSTART, RLENGTH), f, /[=,]/)
      d = f[2] + f[4] / 1e9
      if (tid in last) { gap = t - last[tid]; if (gap > worst[tid]) worst[tid] = gap }
      else first[tid] = t
      last[tid] = t + d
    }
    END {
      best = ""; for (k in n) if (best == "" || n[k] > n[best]) best = k
      if (best == "") { print "- -"; exit }
      late = worst[best] - 1 / 70; if (late < 0) late = 0
      printf "%.1f %.0f\n", (steps - 1) / (last[best] - first[best]), 1000 * late
    }' "$trace"
}

places=$("$build/zoomrec" --list-places | awk 'NR > 1 && $2 == "zoom" { print $1 ":" $3 }')
demo_places=$(cd "$work" && "$build/zoomplay" --demo --place nowhere 2>&1 | sed -n 's/.*places: //p' | tr -d ',')

printf '%-34s %14s %14s\n' "" "$old" "this tree"
for view in "window 1e50 263010" "flakes 1e300 120000" "star 1e1000 600100"; do
  set -- $view
  printf '%-34s %14s %14s\n' "frame px/s at $2 ($1, $3 it.)" "$(frames "$work/frame-old" "$@")" \
    "$(frames "$work/frame-new" "$@")"
done
for entry in $places; do
  place=${entry%%:*}
  zoom=${entry#*:}
  printf '%-34s %14s %14s\n' "zoomrec ms/step, last 600: $place" "$(recording "$work/old-build/zoomrec" "$place" "$zoom")" \
    "$(recording "$build/zoomrec" "$place" "$zoom")"
done
for place in ${demo_places:-$(echo "$places" | sed 's/:[^ ]*//g')}; do
  printf '%-34s %14s %14s\n' "demo steps/s, worst ms late: $place" "$(demo "$work/old-build/zoomplay" "$place")" \
    "$(demo "$build/zoomplay" "$place")"
done
