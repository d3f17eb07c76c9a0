#!/bin/sh
# Builds zoomplay for the browser into build-web/site/ and serves it on
# 127.0.0.1 (port 8000 or the first argument). With --build it only builds;
# with --build-tests it only builds, the core's unit tests too (for
# scripts/web-test.sh, which installs what they need). Installs what
# building the page needs first, when missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web"
site="$out/site"
tests=OFF
[ "${1:-}" = "--build-tests" ] && tests=ON

"$root/scripts/setup.sh" web
# emscripten's own tools find their node modules here.
export NODE_PATH=/usr/share/nodejs
"$root/scripts/web-sources.sh" "$out/sources"
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
"$root/scripts/web-deep-libs.sh" "$out/sources/src" "$out/deeplibs" "$(((jobs + 1) / 2))"
build() {
  name=$1
  shift
  emcmake cmake -S "$root" -B "$out/$name" -DCMAKE_BUILD_TYPE=Release -DZOOMPLAY_BENCH=OFF \
    -DZOOMPLAY_WEB_SOURCES="$out/sources/src" -DZOOMPLAY_WEB_DEEP_LIBS="$out/deeplibs/$name" "$@" >"$out/$name.configure.log" 2>&1 ||
    { cat "$out/$name.configure.log"; exit 1; }
  cmake --build "$out/$name" -j "$jobs"
}
mkdir -p "$out"
build st -DZOOMPLAY_WEB_THREADS=OFF -DZOOMPLAY_TESTS=$tests
build mt -DZOOMPLAY_WEB_THREADS=ON -DZOOMPLAY_TESTS=OFF

rm -rf "$site"
mkdir -p "$site/st" "$site/mt"
cp "$root/web/index.html" "$root/web/page.css" "$root/web/page.js" "$root/web/player.js" "$site/"
cp "$out/st/web/zoomplay.js" "$out/st/web/zoomplay.wasm" "$site/st/"
cp "$out/mt/web/zoomplay.js" "$out/mt/web/zoomplay.wasm" "$out/mt/web/zoomplay.worker.js" "$site/mt/"
echo "zoomplay: the page is in $site"

case "${1:-}" in --build | --build-tests) exit 0 ;; esac
exec python3 "$root/web/serve.py" "$site" "${1:-8000}"
