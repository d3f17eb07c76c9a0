#!/bin/sh
# Runs .ci/run on a clean clone of the committed HEAD, pinned to a few cores
# (default 0,1) that also run one busy loop each: the suite must pass on a
# small, loaded machine, not only on a fast idle one.
# Usage: scripts/ci-under-load.sh [CORES]   e.g. 0,1 or 2-3
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${1:-0,1}
work=$(mktemp -d)
loops=""
stop() {
  # shellcheck disable=SC2086
  [ -n "$loops" ] && kill $loops 2>/dev/null
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM
git clone -q "$root" "$work/clone"
for core in $(taskset -c "$cores" sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{print $2}' | tr ',' ' '); do
  case $core in
  *-*) list=$(seq "${core%-*}" "${core#*-}") ;;
  *) list=$core ;;
  esac
  for c in $list; do
    taskset -c "$c" sh -c 'while :; do :; done' &
    loops="$loops $!"
  done
done
echo "ci-under-load: .ci/run on cores $cores, each also running a busy loop"
start=$(date +%s)
(cd "$work/clone" && CI=true taskset -c "$cores" sh .ci/run)
echo "ci-under-load: passed in $(($(date +%s) - start)) s"
