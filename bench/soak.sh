#!/bin/sh
# Soak: a long headless run over a noise recording (every tested pixel takes
# a value) without an argument, so that showings follow one another until
# the step limit. Reports the peak resident memory of a run of 10,000 steps
# and of the long run, and the descriptors the long run holds open, sampled
# from /proc while it plays: a leak of one per showing would show as a
# count that grows with the showings.
# Usage: bench/soak.sh [BUILD_DIR] [STEPS] [SHOWING_STEPS]
#   defaults: build, 1000000 steps, showings of 500 steps
set -eu
build=$(cd "${1:-build}" && pwd)
steps=${2:-1000000}
showing=${3:-500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The recording's folder apart from the run's outputs, so that descriptors on
# it are the player's own.
play=$work/play
mkdir "$play"
"$build/zoomsample" --noise --steps "$showing" "$play" >/dev/null
echo "recording: $(wc -c <"$play/zoom0001.fra") bytes, $showing steps a showing"

# Peak resident memory in KiB of a whole run of N steps.
peak() {
  (cd "$play" && /usr/bin/time -f %M -o "$work/time" "$build/zoomplay" --headless --seed 1 --max-steps "$1" \
    </dev/null >"$work/out" 2>"$work/err")
  [ "$(cat "$work/out")" = zoom0001.fra ] || { echo "soak: run of $1 steps ended badly:"; cat "$work/out" "$work/err"; exit 1; }
  [ ! -s "$work/err" ] || { echo "soak: run of $1 steps complained:"; cat "$work/err"; exit 1; }
  tail -n 1 "$work/time"
}

short=$(peak 10000)
echo "peak resident memory after 10,000 steps: $short KiB"

# The long run, watched from outside while it plays.
start=$(date +%s%N)
(cd "$play" && exec /usr/bin/time -f %M -o "$work/time" "$build/zoomplay" --headless --seed 1 --max-steps "$steps" \
  </dev/null >"$work/out" 2>"$work/err") &
watcher=$!
player=""
while [ -z "$player" ] && kill -0 "$watcher" 2>/dev/null; do
  player=$(pgrep -P "$watcher" -x zoomplay || true)
done
# All its descriptors (standard ones and whatever it inherited included),
# and those on the recording's folder and the files in it: the path file,
# the recording and the listing of a search, one of each at most.
samples=0 fdmin=999999 fdmax=0 ownmin=999999 ownmax=0 rssmin=999999999 rssmax=0
if [ -n "$player" ]; then
  while :; do
    fds=$(ls "/proc/$player/fd" 2>/dev/null | wc -l) || break
    own=$(find "/proc/$player/fd" -lname "$play*" 2>/dev/null | wc -l) || break
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$player/status" 2>/dev/null) || break
    [ -n "$rss" ] && [ "$fds" -gt 0 ] || break
    samples=$((samples + 1))
    [ "$fds" -lt "$fdmin" ] && fdmin=$fds
    [ "$fds" -gt "$fdmax" ] && fdmax=$fds
    [ "$own" -lt "$ownmin" ] && ownmin=$own
    [ "$own" -gt "$ownmax" ] && ownmax=$own
    [ "$rss" -lt "$rssmin" ] && rssmin=$rss
    [ "$rss" -gt "$rssmax" ] && rssmax=$rss
    sleep 0.05
  done
fi
wait "$watcher" || { echo "soak: the long run failed:"; cat "$work/out" "$work/err"; exit 1; }
end=$(date +%s%N)
[ "$(cat "$work/out")" = zoom0001.fra ] || { echo "soak: the long run ended badly:"; cat "$work/out" "$work/err"; exit 1; }
[ ! -s "$work/err" ] || { echo "soak: the long run complained:"; cat "$work/err"; exit 1; }
long=$(tail -n 1 "$work/time")
ms=$(( (end - start) / 1000000 ))
echo "long run: $steps steps, about $(( (steps + showing - 1) / showing )) showings, ${ms} ms"
echo "peak resident memory after $steps steps: $long KiB"
echo "resident memory while it ran: $rssmin..$rssmax KiB over $samples samples"
echo "open descriptors while it ran: $fdmin..$fdmax in all, $ownmin..$ownmax on the recording's folder"
if [ "$samples" -eq 0 ] || [ "$ownmax" -gt 3 ] || [ "$fdmax" -gt $((fdmin + 3)) ]; then
  echo "soak: descriptors grow (or the run could not be watched)"
  exit 1
fi
if [ "$long" -gt $((short + short / 4 + 1024)) ]; then
  echo "soak: memory grows"
  exit 1
fi
echo "soak: flat"
