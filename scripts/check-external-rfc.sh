#!/usr/bin/env bash
# Builds the module against an RFC library outside it (librfc.so, built by
# CMake from the same API) with --with-tolvex-rfc, and checks that the module
# really calls that library: its RFC operations are imports, and it runs.
#
# usage: check-external-rfc.sh NATIVE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(cd "$1" && pwd)
lib="$native/rfclib"
[ -f "$lib/librfc.so" ] || { echo "no $lib/librfc.so"; exit 1; }
out=build/php-external
mkdir -p "$out"
rsync -a config.m4 tolvex.stub.php tolvex_arginfo.h "$out/"
for d in rfc module client server cal sal; do
  [ -d "$d" ] && rsync -a --delete --exclude tests --exclude CMakeLists.txt "$d/" "$out/$d/"
done
rm -rf "$out/rfclib" "$out/wire"
(cd "$out" && phpize > /dev/null && ./configure --with-tolvex-rfc="$lib" > configure.log && make -s -j"$(nproc)" > make.log 2>&1) ||
  { cat "$out/configure.log" "$out/make.log" 2>/dev/null; exit 1; }
so="$out/modules/tolvex.so"
if nm -D --defined-only "$so" | grep -q ' T RfcOpenEx$'; then
  echo "the module holds its own RfcOpenEx: it did not link the external library"
  exit 1
fi
nm -D --undefined-only "$so" | grep -q 'RfcOpenEx' || { echo "RfcOpenEx is not imported"; exit 1; }
LD_LIBRARY_PATH="$lib" php -n -d "extension=$(pwd)/$so" -r '
  $t = tolvex_error();
  if (strncmp($t, "RFC Error Info :", 16) !== 0) exit(1);
  echo "external library answers: ", strtok($t, "\n"), "\n";'
echo "module built against $lib/librfc.so"
