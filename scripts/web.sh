#!/bin/sh
# Builds zoomplay for the browser into build-web/site/ and serves it on
# 127.0.0.1 (port 8000 or the first argument). With --build it only builds.
# Installs what is missing first: emscripten, node and npm, chromium and
# playwright-core for the browser tests.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-web"
site="$out/site"

# Each package by a command it brings: node from elsewhere brings its own npm.
missing=""
for pair in emcc:emscripten node:nodejs npm:npm chromium:chromium python3:python3 dpkg-source:dpkg-dev; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  as_root=""
  [ "$(id -u)" -ne 0 ] && as_root="sudo"
  $as_root apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
fi
if [ ! -d "$root/web/node_modules/playwright-core" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi

# emscripten's own tools find their node modules here.
export NODE_PATH=/usr/share/nodejs
"$root/scripts/web-sources.sh" "$out/sources"
jobs=$(nproc)
[ "$jobs" -gt 6 ] && jobs=6
build() {
  name=$1
  shift
  emcmake cmake -S "$root" -B "$out/$name" -DCMAKE_BUILD_TYPE=Release -DZOOMPLAY_BENCH=OFF \
    -DZOOMPLAY_WEB_SOURCES="$out/sources/src" "$@" >"$out/$name.configure.log" 2>&1 ||
    { cat "$out/$name.configure.log"; exit 1; }
  cmake --build "$out/$name" -j "$jobs"
}
mkdir -p "$out"
build st -DZOOMPLAY_WEB_THREADS=OFF -DZOOMPLAY_TESTS=ON
build mt -DZOOMPLAY_WEB_THREADS=ON -DZOOMPLAY_TESTS=OFF

rm -rf "$site"
mkdir -p "$site/st" "$site/mt"
cp "$root/web/index.html" "$root/web/page.css" "$root/web/page.js" "$root/web/player.js" "$site/"
cp "$out/st/web/zoomplay.js" "$out/st/web/zoomplay.wasm" "$site/st/"
cp "$out/mt/web/zoomplay.js" "$out/mt/web/zoomplay.wasm" "$out/mt/web/zoomplay.worker.js" "$site/mt/"
echo "zoomplay: the page is in $site"

[ "${1:-}" = "--build" ] && exit 0
exec python3 "$root/web/serve.py" "$site" "${1:-8000}"
