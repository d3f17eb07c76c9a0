#!/bin/sh
# Writes the seed corpus of the fuzz targets, fuzz/corpus/TARGET/, partly
# from recordings made by the build's own tools (zoomsample, zoomrec). The
# seeds are kept in the tree; run this only to make them anew, for all
# targets or the ones named. The layout of a target's input is described at
# the top of fuzz/TARGET_fuzzer.cpp.
# Usage: fuzz/make_corpus.sh [BUILD_DIR [TARGET...]]   (a g++ build of the main project)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
[ $# -gt 0 ] && shift
targets=${*:-keys path recording zoomplay_args zoomrec_args live play}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

byte() { printf "\\$(printf '%03o' "$1")"; }
bytes() { for b in "$@"; do byte "$b"; done; }
# words NAME WORD...: a command line, each word ended by NUL
words() {
  name=$1
  shift
  for w in "$@"; do printf '%s\0' "$w"; done >"$corpus/$name"
}

mkdir "$work/sample" "$work/noise" "$work/noise12" "$work/rec"
"$build/zoomsample" --steps 12 "$work/sample" >/dev/null
"$build/zoomsample" --noise --steps 3 "$work/noise" >/dev/null
"$build/zoomsample" --noise --steps 12 "$work/noise12" >/dev/null
(cd "$work/rec" && "$build/zoomrec" --steps 3 zoom0001.fra >/dev/null)
# What a noise recording asks for after its initial frame: a value for
# nearly every tested pixel.
tail -c +62965 "$work/noise/zoom0001.fra" >"$work/steps"
# Runs of a few colours, so that some tests pass.
tail -c +62965 "$work/sample/zoom0001.fra" >"$work/picture-steps"

keys() {
  printf '%s' "5:up,5:up,40:esc" >"$corpus/example"
  printf '%s' "1:a,1:A,2:#0,2:#255,3:space" >"$corpus/characters"
  printf '%s' "2:down,5:UP,5:Left,9:RETURN,9:Enter,30:Escape,31:break" >"$corpus/names"
  printf '%s' "4294967295:right" >"$corpus/last-step"
  printf '%s' "4294967296:esc" >"$corpus/step-too-large"
  printf '%s' "0:esc" >"$corpus/step-0"
  printf '%s' "1:#256" >"$corpus/code-too-large"
  printf '%s' "1:esc,,2:up" >"$corpus/empty-item"
  printf '%s' "1:" >"$corpus/no-key"
}

# path: flags, steps (2 bytes), the path's bytes
path() {
  { bytes 0 100 0 0 97 98 99 157 158 255; } >"$corpus/edges"
  { bytes 0 16 0 10 20 30; } >"$corpus/cycle-of-three"
  { bytes 0 5 0 200; } >"$corpus/one-byte"
  { bytes 0 5 0; } >"$corpus/empty"
  { bytes 1 0 16 1 2 3; } >"$corpus/longer-than-65535"
  { bytes 1 0 16; } >"$corpus/65536-bytes"
  head -c 600 "$work/rec/dijuit.dat" >"$work/path600"
  { bytes 0 255 7; cat "$work/path600"; } >"$corpus/tracking-path"
}

# recording: the initial frame, the steps less one, a stretch for each step,
# the values
recording() {
  tail -c +62965 "$work/noise12/zoom0001.fra" | head -c 4000 >"$work/noise4k"
  head -c 4000 "$work/picture-steps" >"$work/picture4k"
  for frame in 0 1 2 3; do
    { bytes "$frame" 7 0 97 98 99 157 1 96 156; cat "$work/noise4k"; } >"$corpus/edges-noise-$frame"
    { bytes "$frame" 7 0 97 98 99 157 1 96 156; cat "$work/picture4k"; } >"$corpus/edges-picture-$frame"
  done
  { bytes 1 3 10 200 0 5; } >"$corpus/ends-at-once"
  { bytes 2 1 50 60; head -c 300 "$work/steps"; } >"$corpus/ends-in-a-step"
}

zoomplay_args() {
  words help --help
  words version --version
  words example --headless --max-steps 300 --keys 5:up,40:esc zoom0001.fra
  words pattern --seed 7 "zoom*.fra"
  words names --path dijuit.dat zoom0001.fra zoom0002.fra "with space.fra"
  words window --scale 16 --rate 0 --fullscreen --no-aspect
  words demo-export --demo --place seahorses --max-steps 10 --export out.gif --rate 35.5
  words png-frames --export frames/ --every 3 --max-steps 100 --last-frame last.png
  words video --export a.mp4 --video-size 800x600 --max-steps 4 zoom0001.fra
  words y4m-without-rate --export a.y4m --rate 0 zoom0001.fra
  words unbounded --export a.webm
  words bad-numbers --scale 17 --seed -1 --rate nan --max-steps 18446744073709551616
  words bad-keys --keys 0:esc
  words missing-value --seed
  words unknown --no-such-option x
  words demo-and-name --demo zoom0001.fra
  words place-without-demo --place needle
  words unknown-place --demo --place nowhere
}

zoomrec_args() {
  words help --help
  words version --version
  words list --list-places
  words example zoom0001.fra
  words centre --center -0.75 0.1 --width 1e-20 --steps 100 out.fra
  words deep-width --center -1.7590 -0.0125 --width 4e-1086 deep
  words exponents --center -7.5e-1 1.318e-1 --width 3E-2 e.fra
  words place --place twins --maxiter 5000 --check --last-frame last.png --path p.dat zoom0002.fra
  words place-width --place flakes --width 3e-250 zoom0002.fra
  words julia --julia -0.8 0.156 --steps 50 julia.fra
  words julia-narrow --julia -0.8 0.156 --width 1e-400 julia.fra
  words minibrot --find-minibrot --center -1.7549 0.0 --width 1e-3 m.fra
  words bad-steps --steps 0 a.fra
  words too-many-steps --steps 99999999999 a.fra
  words bad-centre --center 1x 2 a.fra
  words far-centre --center 1e300 0 a.fra
  words bad-width --width -1 a.fra
  words folder --width 3 .
  words other-extension zoom.png
  words no-output --steps 3
}

# live: the place, the seed (4 bytes), the step limit less one, key presses
live() {
  { bytes 0 1 0 0 0 7 2 0 3 1 5 32; } >"$corpus/seahorses-palette-keys"
  { bytes 1 7 0 0 0 3 2 13 3 0; } >"$corpus/minibrot-enter"
  { bytes 2 0 0 0 0 0; } >"$corpus/dendrite-one-step"
  { bytes 3 255 255 255 255 7 4 27; } >"$corpus/needle-escape"
}

# play: FLAGS PARAMETER PATH_FILE KEY_SCRIPT RECORDING_BYTES_FILE
seed() {
  n=$(wc -c <"$4")
  {
    byte "$2"; byte "$3"; byte $((n % 256)); byte $((n / 256))
    cat "$4"
    byte ${#5}; printf '%s' "$5"
    cat "$6"
  } >"$corpus/$1"
}

play() {
  none=0 name=1 question=2 star=3           # the argument
  asis=0 onecolour=4 tiled=8                # how the recording is made
  # The recorder's tracking path is 65,535 bytes long; three steps read only
  # the first three, and a shorter file keeps the seed small.
  head -c 16 "$work/rec/dijuit.dat" >"$work/rec/path16"
  : >"$work/empty"
  head -c 1000 "$work/sample/zoom0001.fra" >"$work/short"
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
}

for target in $targets; do
  corpus=$root/fuzz/corpus/$target
  rm -rf "$corpus"
  mkdir -p "$corpus"
  "$target"
  echo "$target: $(ls "$corpus" | wc -l) seeds"
done
