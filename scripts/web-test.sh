#!/bin/sh
# The web build's tests: the core's unit tests as WebAssembly under node,
# then the page in headless Chromium against the native player. Ends with
# "N passed, N failed" over both and fails when anything failed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# The page's tests play the native programs beside it.
"$root/scripts/setup.sh" native web web-tests
if [ ! -d "$root/web/node_modules/playwright-core" ]; then
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
fi
"$root/scripts/web.sh" --build-tests
if [ ! -x "$root/build/zoomplay" ] || [ ! -x "$root/build/zoomrec" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j "$(nproc)" --target zoomplay zoomrec
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The in-memory file system has no FIFOs: that one picker case stays native.
status=0
node --no-experimental-fetch "$root/build-web/st/web/zoomwasmtests.js" \
  --gtest_filter=-PickerChoice.OnlyRegularVisibleFilesAreChosen >"$log" 2>&1 || status=1
grep -E '^\[  (PASSED|FAILED) ' "$log" || true
[ "$status" -eq 0 ] || cat "$log"
unitPassed=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\./\1/p' "$log")
unitFailed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below:/\1/p' "$log")
unitPassed=${unitPassed:-0}
unitFailed=${unitFailed:-0}
[ "$status" -ne 0 ] && [ "$unitFailed" -eq 0 ] && unitFailed=1
echo "unit tests under node: $unitPassed passed, $unitFailed failed"

# The page's tests, one file after another, each ending with its own
# "N passed, N failed": the player against the native one, the deep places.
pagePassed=0
pageFailed=0
for file in run.mjs deep.mjs; do
  ZOOMPLAY_NATIVE="$root/build" node "$root/tests/web/$file" | tee "$log" || status=1
  passed=$(sed -n 's/^\([0-9]*\) passed, [0-9]* failed$/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/^[0-9]* passed, \([0-9]*\) failed$/\1/p' "$log" | tail -n 1)
  pagePassed=$((pagePassed + ${passed:-0}))
  pageFailed=$((pageFailed + ${failed:-1}))
done

echo "$((unitPassed + pagePassed)) passed, $((unitFailed + pageFailed)) failed"
[ "$status" -eq 0 ] && [ "$((unitFailed + pageFailed))" -eq 0 ]
