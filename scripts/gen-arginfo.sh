#!/usr/bin/env bash
# Regenerates tolvex_arginfo.h from tolvex.stub.php with PHP's own stub
# generator, using Debian's php-parser package instead of a download.
set -euo pipefail
cd "$(dirname "$0")/.."
gen=$(php-config --extension-dir >/dev/null 2>&1; ls /usr/lib/php/*/build/gen_stub.php | head -n 1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$gen" "$work/gen_stub.php"
version=$(grep -o '\$version = "[0-9.]*"' "$gen" | head -n 1 | grep -o '[0-9.]*[0-9]')
mkdir -p "$work/PHP-Parser-$version"
ln -s /usr/share/php "$work/PHP-Parser-$version/lib"
php "$work/gen_stub.php" tolvex.stub.php
