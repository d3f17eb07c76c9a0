#!/bin/sh
# Writes the seed corpus fuzz/corpus/play/ from recordings made by the build's
# own tools (zoomsample, zoomrec). The seeds are kept in the tree; run this
# only to make them anew. Layout of a seed: see play_fuzzer.cpp.
# Usage: fuzz/make_corpus.sh [BUILD_DIR]   (a g++ build of the main project)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
corpus=$root/fuzz/corpus/play
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$corpus"
mkdir -p "$corpus"

byte() { printf "\\$(printf '%03o' "$1")"; }
bytes() { for b in "$@"; do byte "$b"; done; }

# seed NAME FLAGS PARAMETER PATH_FILE KEY_SCRIPT RECORDING_BYTES_FILE
seed() {
  n=$(wc -c <"$4")
  {
    byte "$2"; byte "$3"; byte $((n % 256)); byte $((n / 256))
    cat "$4"
    byte ${#5}; printf '%s' "$5"
    cat "$6"
  } >"$corpus/$1"
}

none=0 name=1 question=2 star=3           # the argument
asis=0 onecolour=4 tiled=8                # how the recording is made

mkdir "$work/sample" "$work/noise" "$work/rec"
"$build/zoomsample" --steps 12 "$work/sample" >/dev/null
"$build/zoomsample" --noise --steps 3 "$work/noise" >/dev/null
(cd "$work/rec" && "$build/zoomrec" --steps 3 zoom0001.fra >/dev/null)
# Its tracking path is 65,535 bytes long; three steps read only the first
# three, and a shorter file keeps the seed small.
head -c 16 "$work/rec/dijuit.dat" >"$work/rec/path16"
: >"$work/empty"
head -c 1000 "$work/sample/zoom0001.fra" >"$work/short"
# What a noise recording asks for after its initial frame: a value for
# nearly every tested pixel.
tail -c +62965 "$work/noise/zoom0001.fra" >"$work/steps"
head -c 2048 "$work/steps" >"$work/steps2k"
{ head -c 16 "$work/sample/zoom0001.fra"; head -c 1500 "$work/steps"; } >"$work/tile16"

# Whole recordings, made by the sample maker and by the recorder.
seed synthetic-played-once $name 0 "$work/sample/dijuit.dat" "" "$work/sample/zoom0001.fra"
seed synthetic-showings-with-keys $none 0 "$work/sample/dijuit.dat" "2:down,5:up,5:up,9:enter,9:up,30:esc" "$work/sample/zoom0001.fra"
seed recorder-made $question 0 "$work/rec/path16" "" "$work/rec/zoom0001.fra"

# Short and empty recordings: showings of one step.
seed short-recording $none 0 "$work/sample/dijuit.dat" "3:a,3:esc" "$work/short"
seed empty-recording $star 0 "$work/sample/dijuit.dat" "" "$work/empty"
seed empty-recording-showings $none 0 "$work/sample/dijuit.dat" "4:#0,4:#72,6:esc" "$work/empty"

# Path files with the stretch parameters at the edges of the frame's cases,
# each over a recording made to take values at every step.
for a in 0 97 98 99 157 158 200 255; do
  bytes "$a" >"$work/path$a"
  seed "path-$a" $((onecolour | name)) 7 "$work/path$a" "" "$work/steps2k"
  seed "path-$a-tiled" $((tiled | none)) 15 "$work/path$a" "1:up,1:up,1:up,40:esc" "$work/tile16"
done
bytes 0 97 98 99 157 158 255 >"$work/pathmix"
seed path-mixed-synthetic $name 0 "$work/pathmix" "" "$work/sample/zoom0001.fra"
seed path-empty $((onecolour | name)) 3 "$work/empty" "" "$work/steps2k"
bytes 10 20 30 >"$work/path3"
seed path-cycle-of-three $((tiled | name)) 0 "$work/path3" "1:down,2:down,3:left,3:right" "$work/steps2k"
ls "$corpus" | wc -l
