#!/bin/bash
# zoomrec --find-minibrot from a table of views, depths 1e0 to 1e100, each
# minibrot checked by plain MPFR iteration (build/bench/minibrot_check):
# its period exact, its nucleus inside the first view, and the share of
# black in the recording's last frame. One line per view.
#
#   bench/minibrot_table.sh [BUILD]
set -euo pipefail
build=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A built-in place's centre, whole.
digits() { awk "/constexpr const char\\* $1 =/,/;/" "$root/src/deep/places.cpp" | grep -o '"[^"]*"' | tr -d '"\n'; }

views=(
  "seahorses|-0.743643887037151|0.131825904205330|3"
  "seahorses|-0.743643887037151|0.131825904205330|1e-3"
  "seahorses|-0.743643887037151|0.131825904205330|1e-6"
  "seahorses|-0.743643887037151|0.131825904205330|1e-8"
  "real axis|-1.754|0|0.1"
  "twins|$(digits kTwinsRe)|$(digits kTwinsIm)|1e-5"
  "twins|$(digits kTwinsRe)|$(digits kTwinsIm)|1e-12"
  "window|$(digits kWindowRe)|$(digits kWindowIm)|1e-20"
  "leaves|$(digits kLeavesRe)|$(digits kLeavesIm)|1e-60"
  "flakes|$(digits kWavesRe)|$(digits kWavesIm)|1e-100"
)
printf '%-10s %-7s %7s %7s  %s\n' view width period steps "check (plain MPFR) / last frame"
for row in "${views[@]}"; do
  IFS='|' read -r name re im width <<<"$row"
  rm -f "$work"/*
  if ! out=$(cd "$work" && "$build/zoomrec" --find-minibrot --center "$re" "$im" --width "$width" \
    --last-frame last.png zoom.fra 2>&1); then
    printf '%-10s %-7s refused: %s\n' "$name" "$width" "$(tail -1 <<<"$out")"
    continue
  fi
  read -r period nre nim steps < <(sed -n 's/^minibrot of period \([0-9]*\) at \([^ ]*\) \([^,]*\), zoom .* after \([0-9]*\) steps$/\1 \2 \3 \4/p' <<<"$out")
  printf '%-10s %-7s %7s %7s  %s\n' "$name" "$width" "$period" "$steps" \
    "$("$build/bench/minibrot_check" "$nre" "$nim" "$period" "$re" "$im" "$width" "$work/last.png")"
done
