#!/bin/sh
# Builds the fuzz target and runs it for a fixed budget over the seed corpus.
# Fails on any finding: a crash, a sanitizer report, a leak, an input that
# runs too long or takes too much memory. Findings are kept in
# BUILD_DIR/findings/ (reproduce one with: BUILD_DIR/play_fuzzer FILE).
# Usage: fuzz/run.sh BUDGET_SECONDS [BUILD_DIR]   (default: build-fuzz)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
budget=${1:?usage: fuzz/run.sh BUDGET_SECONDS [BUILD_DIR]}
build=${2:-$root/build-fuzz}
"$root/fuzz/build.sh" "$build"
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
# New inputs go to the first folder; the seeds in the tree stay as they are.
# The target's own output (final lines, warnings) is closed off; libFuzzer
# and the sanitizers still report on their own copy of standard error.
status=0
"$build/play_fuzzer" -max_total_time="$budget" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
  -close_fd_mask=3 -print_final_stats=1 -dict="$root/fuzz/keys.dict" \
  -artifact_prefix="$work/findings/" "$work/corpus" "$root/fuzz/corpus/play" >"$work/log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$work/log" || true
grep -E '^stat::' "$work/log" || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/findings")" ]; then
  mkdir -p "$build/findings"
  cp "$work/findings/"* "$build/findings/" 2>/dev/null || true
  tail -n 60 "$work/log"
  echo "fuzz: FINDINGS (exit status $status), kept in $build/findings/" >&2
  exit 1
fi
echo "fuzz: no findings in ${budget} s"
