#!/usr/bin/env bash
# Checks that every place naming the release agrees with VERSION: the module
# (phpversion('tolvex'), from config.m4), the native build (CMake's project
# version), composer.json (which names no version of its own, or this one:
# PIE takes the release from the tag) and the release tag on HEAD, if any.
# Prints what disagrees, then "version: 1 passed, 0 failed" or "0 passed, 1 failed".
#
# usage: check-version.sh NATIVE_BUILD_DIR MODULE_SO [PHP_BINARY]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$1
module=$2
php_bin=${3:-$(command -v php)}
faults=0
fault() { echo "version: $*"; faults=$((faults + 1)); }

version=$(head -n 1 "$here/VERSION")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fault "VERSION holds '$version', not MAJOR.MINOR.PATCH"

shown=$("$php_bin" -n -d "extension=$module" -r 'echo phpversion("tolvex");' 2>&1)
[ "$shown" = "$version" ] || fault "phpversion('tolvex') is '$shown', VERSION is '$version' (rebuild the module)"

cmake=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$native/CMakeCache.txt" 2>/dev/null)
[ "$cmake" = "$version" ] || fault "CMake's project version is '$cmake', VERSION is '$version' (reconfigure $native)"

composer=$("$php_bin" -n -r '$c = json_decode(file_get_contents($argv[1]), true); echo is_array($c) ? ($c["version"] ?? "") : "unreadable";' "$here/composer.json")
[ -z "$composer" ] || [ "$composer" = "$version" ] || fault "composer.json names version '$composer', VERSION is '$version'"

if tags=$(git -C "$here" tag --points-at HEAD 2> /dev/null); then
  for tag in $(echo "$tags" | grep -E '^v[0-9]+\.[0-9]+\.[0-9]+$'); do
    [ "$tag" = "v$version" ] || fault "HEAD is tagged $tag, VERSION is '$version'"
  done
fi

if [ "$faults" -eq 0 ]; then
  echo "version: 1 passed, 0 failed"
else
  echo "version: 0 passed, 1 failed"
  exit 1
fi
