#!/bin/sh
# Builds the fuzz targets and shares a budget of seconds among them, each
# target in turn over its seeds in fuzz/corpus/TARGET/, with JOBS parallel
# jobs. Prints per target the inputs run, their rate and the slowest
# input's seconds, then the total.
# Fails on any finding: a crash, a sanitizer report, a leak, an input that
# runs too long or takes too much memory. Findings are kept in
# BUILD_DIR/findings/TARGET/ with the targets' logs; reproduce one with
# BUILD_DIR/TARGET_fuzzer FILE.
# Usage: fuzz/run.sh BUDGET_SECONDS [BUILD_DIR] [JOBS]   (default: build-fuzz, 1)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: fuzz/run.sh BUDGET_SECONDS [BUILD_DIR] [JOBS]"
budget=${1:?$usage}
build=${2:-$root/build-fuzz}
jobs=${3:-1}
"$root/fuzz/build.sh" "$build"
build=$(cd "$build" && pwd)

# TARGET SHARE MAX_LEN TIMEOUT DICTIONARY: the budget is shared in
# proportion to SHARE; MAX_LEN is the longest input in bytes, TIMEOUT the
# seconds one input may take, generous for a loaded machine (a whole
# showing plays for up to 40 steps, a live one computes its first frame).
targets="
keys 1 256 30 keys.dict
path 1 1024 30 -
recording 1 4096 30 -
zoomplay_args 1 512 30 zoomplay.dict
zoomrec_args 1 512 30 zoomrec.dict
live 1 64 120 -
play 1 70000 120 keys.dict
"
shares=$(echo "$targets" | awk 'NF { s += $2 } END { print s }')

# The targets' own files (the whole-showing target's recordings, the path
# and recording targets' scratch files) go to TMPDIR, in memory where the
# machine offers it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"

failed=""
rm -rf "$build/findings"
echo "$targets" | awk 'NF' >"$work/targets"
while read -r target share maxlen timeout dictionary; do
  seconds=$((budget * share / shares))
  [ "$seconds" -ge 1 ] || seconds=1
  dir=$work/$target
  mkdir "$dir" "$dir/corpus" "$dir/findings" "$dir/logs"
  set -- -max_total_time="$seconds" -timeout="$timeout" -report_slow_units="$timeout" -rss_limit_mb=2048 \
    -max_len="$maxlen" -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/findings/"
  [ "$dictionary" = - ] || set -- "$@" -dict="$root/fuzz/$dictionary"
  [ "$jobs" -le 1 ] || set -- "$@" -jobs="$jobs" -workers="$jobs"
  # New inputs go to the first folder; the seeds in the tree stay as they
  # are. With jobs, each writes its own log, fuzz-N.log, where it runs (and
  # the parent copies them into its own).
  log=fuzz-0.log
  [ "$jobs" -le 1 ] || log=jobs.log
  status=0
  (cd "$dir/logs" && TMPDIR=$work/tmp "$build/${target}_fuzzer" "$@" "$dir/corpus" "$root/fuzz/corpus/$target" \
    </dev/null >"$dir/logs/$log" 2>&1) || status=$?

  inputs=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ { s += $2 } END { print s + 0 }')
  rate=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null | awk '/^stat::average_exec_per_sec:/ { s += $2 } END { print s + 0 }')
  slowest=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null |
    awk '/^stat::slowest_unit_time_sec:/ && $2 > s { s = $2 } END { print s + 0 }')
  echo "$inputs" >>"$work/inputs"
  findings=$(ls "$dir/findings" | grep -E '^(crash|leak|timeout|oom)-' || true)
  verdict="no findings"
  if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    verdict="FINDINGS (exit status $status)"
    failed="$failed $target"
    mkdir -p "$build/findings/$target"
    cp -r "$dir/findings/." "$dir/logs" "$build/findings/$target/"
  fi
  printf '%-14s %6s s  %2s job(s)  %12s inputs  %8s exec/s  slowest %3s s  %s\n' "$target" "$seconds" "$jobs" \
    "$inputs" "$rate" "$slowest" "$verdict"
  for finding in $findings; do echo "  reproduce: $build/${target}_fuzzer $build/findings/$target/$finding"; done
  if [ "$status" -ne 0 ]; then
    # The first report of each job that has one, up to the input's name.
    [ -e "$dir/logs/fuzz-0.log" ] || tail -n 20 "$dir/logs/$log"
    for log in "$dir/logs/"fuzz-*.log; do
      [ -e "$log" ] || continue
      awk -v name="$(basename "$log")" '
        !shown && /^(==[0-9]+==ERROR|fuzz check failed|.*runtime error:)/ { shown = 1; print "  --- " name }
        shown && lines < 30 { print "  " $0; lines++ }
        shown && /Test unit written/ { exit }' "$log"
    done
  fi
done <"$work/targets"

total=$(awk '{ s += $1 } END { print s + 0 }' "$work/inputs")
printf '%-14s %6s s  %2s job(s)  %12s inputs  %8s exec/s\n' total "$budget" "$jobs" "$total" "$((total / budget))"
if [ -n "$failed" ]; then
  echo "fuzz: FINDINGS in:$failed; kept in $build/findings/" >&2
  exit 1
fi
echo "fuzz: no findings in ${budget} s"
