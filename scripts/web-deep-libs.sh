#!/bin/sh
# Builds GMP and MPFR for WebAssembly from the Debian sources that
# scripts/web-sources.sh fetched into SOURCES, once for each web build:
# PREFIX/st single-threaded, PREFIX/mt with shared memory and atomics. A
# build whose sources and flags have not changed is kept, so that running
# the web build again (or CI) does not configure them anew: their configure
# scripts run the compiler hundreds of times.
# Usage: scripts/web-deep-libs.sh SOURCES PREFIX JOBS
set -eu
sources=$(cd "$1" && pwd)
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
jobs=${3:-2}
gmp=$(ls -d "$sources"/gmp-*/ | head -n 1)
mpfr=$(ls -d "$sources"/mpfr4-*/ | head -n 1)
gmp=${gmp%/}
mpfr=${mpfr%/}
# GMP's plain C code: WebAssembly has no assembly of GMP's, and "none" is the
# host GMP knows for C alone; web/limbs.h gives it the one-instruction
# product of two limbs. -ffp-contract=off as for the engine itself.
limbs="$(cd "$(dirname "$0")/.." && pwd)/web/limbs.h"
common="-O3 -ffp-contract=off -include $limbs"

# Debian's GMP leaves out its manual (its licence is not free) and patches
# configure.ac to match; the shipped configure still names it.
gmp_build() {
  sed 's| doc/Makefile||' "$gmp/configure" >configure &&
    chmod +x configure &&
    emconfigure ./configure --srcdir="$gmp" --host=none --disable-assembly --disable-shared --enable-static \
      --prefix="$dest" CFLAGS="$flags" CC_FOR_BUILD=cc &&
    emmake make -j "$jobs" SUBDIRS="$gmpdirs" &&
    emmake make install SUBDIRS="$gmpdirs"
}
mpfr_build() {
  emconfigure "$mpfr/configure" --host=wasm32-unknown-emscripten --disable-shared --enable-static \
    --with-gmp="$dest" --prefix="$dest" CFLAGS="$flags" &&
    emmake make -j "$jobs" -C src &&
    emmake make -C src install
}
# Only the library's own folders: GMP's tests, demos and tuning programs
# would be built for the browser too.
gmpdirs="mpn mpz mpq mpf printf scanf rand"

# A library is built again only when its sources or flags changed.
one() {
  build=$1
  flags=$2
  dest="$prefix/$build"
  mkdir -p "$dest"
  for library in gmp mpfr; do
    eval "source=\$$library"
    stamp="$dest/$library.built"
    wanted="$(basename "$source") $flags $(cksum <"$limbs")"
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then continue; fi
    work="$prefix/work-$build-$library"
    log="$prefix/$build-$library.log"
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$work" && "${library}_build") >"$log" 2>&1 ||
      { tail -n 40 "$log"; echo "web-deep-libs: building $library ($build) failed; see $log" >&2; return 1; }
    rm -rf "$work"
    echo "$wanted" >"$stamp"
  done
}

# Both at once: most of the time goes to the configure scripts' checks,
# one compiler run after another.
one st "$common -msimd128" &
st=$!
one mt "$common -msimd128 -pthread" &
mt=$!
status=0
wait "$st" || status=1
wait "$mt" || status=1
exit $status
