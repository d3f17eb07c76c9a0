#!/bin/sh
# Installs the Debian packages of the named lists, those that are missing.
# Each list is scripts/packages/PURPOSE.txt, one package a line:
#   native     building and running the programs (scripts/demo.sh)
#   tests      the test suite (scripts/test.sh, with native)
#   fuzz       the fuzz target (fuzz/run.sh, with native)
#   web        building the page (scripts/web.sh)
#   web-tests  the page's tests (scripts/web-test.sh, with web and native)
#   bench      the benchmarks in bench/ (with native)
#   docs       the pictures in docs/ (scripts/deep_sheet.sh, with native)
# Usage: scripts/setup.sh PURPOSE...
set -eu
lists=$(cd "$(dirname "$0")/packages" && pwd)
if [ "$#" -eq 0 ]; then
  purposes=""
  for list in "$lists"/*.txt; do
    name=${list##*/}
    purposes="$purposes ${name%.txt}"
  done
  echo "usage: scripts/setup.sh PURPOSE...   (purposes:$purposes)" >&2
  exit 64
fi

packages=""
for purpose in "$@"; do
  [ -f "$lists/$purpose.txt" ] || { echo "setup.sh: no list '$purpose' in $lists" >&2; exit 64; }
  packages="$packages $(sed -e 's/#.*//' "$lists/$purpose.txt")"
done

present() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" && return 0
  # A node from elsewhere than Debian brings its own npm, which Debian's
  # would clash with.
  [ "$1" = npm ] && command -v npm >/dev/null 2>&1
}
missing=""
# shellcheck disable=SC2086
for p in $(printf '%s\n' $packages | sort -u); do
  present "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
as_root=""
[ "$(id -u)" -ne 0 ] && as_root="sudo"
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
