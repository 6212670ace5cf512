#!/usr/bin/env bash
# Regenerates the arginfo headers from the stubs with PHP's own stub generator,
# using Debian's php-parser package instead of a download: tolvex_arginfo.h from
# tolvex.stub.php (the functions and constants) and objects/objects_arginfo.h
# from objects/objects.stub.php (the object API's classes).
set -euo pipefail
cd "$(dirname "$0")/.."
gen=$(php-config --extension-dir >/dev/null 2>&1; ls /usr/lib/php/*/build/gen_stub.php | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$gen" "$work/gen_stub.php"
version=$(grep -o '\$version = "[0-9.]*"' "$gen" | head -n 1 | grep -o '[0-9.]*[0-9]')
mkdir -p "$work/PHP-Parser-$version"
ln -s /usr/share/php "$work/PHP-Parser-$version/lib"
for stub in tolvex.stub.php objects/objects.stub.php; do
  php "$work/gen_stub.php" "$stub"
done
