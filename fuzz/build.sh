#!/bin/sh
# Builds the fuzz targets with clang-14, libFuzzer, ASan and UBSan.
# Usage: fuzz/build.sh [BUILD_DIR]   (default: build-fuzz beside fuzz/)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
"$root/scripts/setup.sh" native fuzz
CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzzers
