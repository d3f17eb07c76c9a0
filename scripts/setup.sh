#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
set -eu
packages="cmake make g++ pkg-config libpng-dev libcli11-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xauth xdotool imagemagick x11-apps openbox libgif-dev ffmpeg
  libmpfr-dev libgmp-dev
  clang-14 libclang-rt-14-dev dpkg-dev file binutils man-db bash-completion desktop-file-utils
  emscripten chromium"
missing=""
for p in $(echo $packages); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
as_root=""
[ "$(id -u)" -ne 0 ] && as_root="sudo"
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
