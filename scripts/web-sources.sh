#!/bin/sh
# Fetches the C libraries the web build compiles itself (giflib, libpng,
# zlib, and GMP and MPFR for the deep zoom) as Debian source packages into DIR, without touching the machine's
# own apt configuration. Nothing fetched here is committed.
set -eu
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
have() { ls -d "$dir"/src/"$1"-*/ >/dev/null 2>&1; }
if have giflib && have libpng1.6 && have zlib && have gmp && have mpfr4; then exit 0; fi
mkdir -p "$dir/apt/parts" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/src"
# The archive the machine itself uses, as a deb-src entry.
uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
[ -n "$uri" ] || uri=http://deb.debian.org/debian
cat >"$dir/apt/parts/web.sources" <<SOURCES
Types: deb-src
URIs: $uri
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
# Lists and caches of its own, so that no root is needed.
opts="-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts=$dir/apt/parts -o Dir::State::Lists=$dir/apt/lists
  -o Dir::Cache=$dir/apt/cache -o Debug::NoLocking=1 -o APT::Sandbox::User=$(id -un)"
# shellcheck disable=SC2086
apt-get $opts update -qq
cd "$dir/src"
for package in giflib libpng1.6 zlib gmp mpfr4; do
  have "$package" && continue
  # shellcheck disable=SC2086
  apt-get $opts source -qq "$package"
done
