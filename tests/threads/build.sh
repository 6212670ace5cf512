#!/usr/bin/env bash
# Builds php-threads against a thread-safe PHP's embed library (libphp.so), into a
# directory outside the source tree. Rebuilds only when the source, this script or
# the library is newer than the binary. Prints the binary's path on stdout.
#
# usage: build.sh [PHP_PREFIX [OUT_DIR]]
#   PHP_PREFIX  install prefix of a ZTS PHP built with --enable-embed, as
#               scripts/build-php.sh VERSION PREFIX --zts makes it
#               (default /var/cache/tolvex/php-8.2-zts-debug)
#   OUT_DIR     where the binary goes (default /var/cache/tolvex/php-threads/<prefix's
#               name>, so that each PHP keeps its own build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${TOLVEX_CACHE:-/var/cache/tolvex}
prefix=${1:-$cache/php-8.2-zts-debug}
prefix=${prefix%/}
out=${2:-$cache/php-threads/$(basename "$prefix")}
cxx=${CXX:-g++}

die() { echo "threads/build.sh: $*" >&2; exit 2; }

php_config=$prefix/bin/php-config
[ -x "$php_config" ] || die "no $php_config (build it with scripts/build-php.sh)"
"$prefix/bin/php" -n -r 'exit(PHP_ZTS ? 0 : 1);' 2> /dev/null || die "$prefix is not a thread-safe PHP"

# Debian's layout puts libphp.so in lib/php/; plain builds in lib/.
lib=""
for cand in "$prefix/lib/libphp.so" "$prefix/lib/php/libphp.so" \
  $("$php_config" --ldflags | tr ' ' '\n' | sed -n 's/^-L\(.*\)/\1\/libphp.so/p'); do
  if [ -f "$cand" ]; then lib=$(readlink -f "$cand"); break; fi
done
[ -n "$lib" ] || die "no libphp.so under $prefix (configure PHP with --enable-embed)"
libdir=$(dirname "$lib")

mkdir -p "$out"
bin=$out/php-threads
src=$here/php_threads.cpp
# The prefix is part of what was built; another prefix rebuilds.
stamp=$out/php-threads.prefix
if [ -x "$bin" ] && [ "$bin" -nt "$src" ] && [ "$bin" -nt "$0" ] && [ "$bin" -nt "$lib" ] &&
  [ "$(cat "$stamp" 2> /dev/null)" = "$prefix" ]; then
  echo "$bin"
  exit 0
fi

# PHP's headers are not ours to keep warning-free: -isystem.
includes=$("$php_config" --includes | sed 's/-I/-isystem /g')
# shellcheck disable=SC2086,SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror -g -O1 -pthread $includes \
  -o "$bin.tmp" "$src" \
  -L"$libdir" -Wl,-rpath,"$libdir" -lphp $("$php_config" --libs) ||
  die "compiling php-threads failed"
mv -f "$bin.tmp" "$bin"
echo "$prefix" > "$stamp"
echo "$bin"
