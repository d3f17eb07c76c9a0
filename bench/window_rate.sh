#!/bin/sh
# Pacing in a real window: under an Xvfb of its own, plays 700 steps of a
# synthetic recording at --rate 70 (Escape scripted at step 700), which
# should take 10 s, and measures the wall clock from the window's first
# appearance to the end of the process (and, for comparison, from the
# process start, which adds SDL's start-up). Options after RUNS go to
# zoomplay (for example --scale 2); without them the window has its default
# size, as in the quick start.
# Usage: bench/window_rate.sh [BUILD_DIR] [RUNS] [ZOOMPLAY OPTIONS...]
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
shift $(($# < 2 ? $# : 2))
steps=700
rate=70
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "window_rate.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb=""
player=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display itself and writes its number once it accepts
# connections; -noreset, or a player connecting just as xdotool leaves can
# meet a server that is resetting.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
i=0
until [ -s "$work/display" ]; do
  i=$((i + 1))
  if [ "$i" -gt 400 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "window_rate.sh: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# Twice as long as the run, so that only the scripted Escape ends it.
"$build/zoomsample" --steps $((2 * steps + 100)) "$work" >/dev/null
echo "zoomplay --rate $rate --keys $steps:esc ${*:-(default window size)} on display $DISPLAY"
# A busy machine slows the renderer (the GL driver under Xvfb draws on the CPU).
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
# The processor time the run costs, where GNU time is at hand: under Xvfb
# the GL driver draws on the processor, so a window's pace alone hides it.
timer=""
[ -x /usr/bin/time ] && timer="/usr/bin/time -f %U+%S -o $work/cpu"
echo "renderer: ${SDL_RENDER_DRIVER:-chosen by zoomplay}"
i=0
while [ "$i" -lt "$runs" ]; do
  started=$(date +%s%N)
  (cd "$work" && exec $timer "$build/zoomplay" --rate "$rate" --keys "$steps:esc" --seed 1 "$@" zoom0001.fra >/dev/null) &
  player=$!
  until xdotool search --name '^zoomplay$' >/dev/null 2>&1; do
    kill -0 "$player" 2>/dev/null || { echo "window_rate.sh: no window came up" >&2; exit 1; }
    sleep 0.002
  done
  shown=$(date +%s%N)
  wait "$player" || { echo "window_rate.sh: zoomplay failed" >&2; exit 1; }
  player=""
  ended=$(date +%s%N)
  cpu=$( [ -s "$work/cpu" ] && tail -n 1 "$work/cpu" || echo "")
  awk -v n="$((i + 1))" -v steps="$steps" -v rate="$rate" -v s="$started" -v w="$shown" -v e="$ended" -v cpu="$cpu" 'BEGIN {
    target = steps / rate
    fromWindow = (e - w) / 1e9
    fromStart = (e - s) / 1e9
    printf "run %d: window to exit %.3f s, %.2f steps/s, %+.2f%% from %.0f s; process start to exit %.3f s (%+.2f%%)",
           n, fromWindow, steps / fromWindow, 100 * (fromWindow - target) / target, target,
           fromStart, 100 * (fromStart - target) / target
    if (cpu != "") { split(cpu, t, "+"); printf "; processor %.1f s\n", t[1] + t[2] } else printf "\n"
  }'
  i=$((i + 1))
done
