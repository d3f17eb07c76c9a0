#!/bin/sh
# Export speed on a long recording, whole processes, all in one run:
#   - headless playback alone (what the player costs),
#   - zoomplay --export z.gif, beside ffmpeg writing the same lossless GIF
#     from a raw file of the same frames (indices and palette per frame),
#   - zoomplay --export z.mp4, beside ffmpeg encoding the same frames from a
#     raw RGB file with exactly the arguments zoomplay gave it,
# so that the difference is what our own part of an export costs.
# Usage: bench/export.sh [BUILD_DIR] [STEPS] [RUNS]   (best of RUNS is shown)
set -eu
build=$(cd "${1:-build}" && pwd)
steps=${2:-2000}
runs=${3:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zoomplay="$build/zoomplay"
real_ffmpeg=$(command -v ffmpeg) || { echo "ffmpeg is needed (scripts/setup.sh installs it)" >&2; exit 1; }

"$build/zoomsample" --steps "$steps" "$work" >/dev/null
cd "$work"
# Rotation, then drift: the palette changes on most steps, so most GIF
# frames carry their own colour table.
keys="200:down,$((steps / 2)):up,$((steps / 2)):up"
play() { "$zoomplay" --seed 1 --keys "$keys" "$@" zoom0001.fra >/dev/null; }

# A stand-in on PATH that notes the arguments zoomplay passes to ffmpeg,
# one a line, and runs the real one with them.
mkdir shim
cat >shim/ffmpeg <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$work/ffmpeg-arguments"
exec "$real_ffmpeg" "\$@"
EOF
chmod +x shim/ffmpeg

# The same frames as raw files, made from the PNG export (not timed).
play --export png/
frames=$(ls png | wc -l)
"$real_ffmpeg" -v error -framerate 70 -i png/%06d.png -f rawvideo -pix_fmt rgb24 frames.rgb
"$real_ffmpeg" -v error -framerate 70 -i png/%06d.png -f rawvideo -pix_fmt pal8 frames.pal8

best_ms=0
timed() {
  best_ms=0
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    [ "$ms" -lt 1 ] && ms=1
    if [ "$best_ms" -eq 0 ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    i=$((i + 1))
  done
}
row() { printf '%-46s %8s ms %9s frames/s\n' "$1" "$best_ms" "$(( frames * 1000 / best_ms ))"; }

# ffmpeg from the raw RGB file, with zoomplay's own arguments: the input
# "pipe:0" becomes the file and the output another name.
raw_mp4() {
  set --
  while IFS= read -r argument; do
    case "$argument" in
      pipe:0) argument=frames.rgb ;;
      file:*) argument=file:raw.mp4 ;;
    esac
    set -- "$@" "$argument"
  done <ffmpeg-arguments
  shift  # the program name
  "$real_ffmpeg" "$@"
}

echo "recording: $steps steps, $(wc -c <zoom0001.fra) bytes; $frames frames of 320x200; best of $runs"
timed play --headless
row "playback alone (headless, no export)"
timed play --export z.gif 2>/dev/null
row "zoomplay --export z.gif"
timed "$real_ffmpeg" -v error -y -f rawvideo -pixel_format pal8 -video_size 320x200 -framerate 50 \
  -i frames.pal8 -gifflags -offsetting-transdiff raw.gif
row "ffmpeg: the same GIF from raw indexed frames"
timed env PATH="$work/shim:$PATH" "$zoomplay" --seed 1 --keys "$keys" --export z.mp4 zoom0001.fra >/dev/null 2>&1
row "zoomplay --export z.mp4 (1600x1200 H.264)"
timed raw_mp4
row "ffmpeg: the same MP4 from raw RGB frames"
cmp -s z.gif raw.gif && echo "(the two GIFs are byte for byte the same)" || true
