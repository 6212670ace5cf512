#!/usr/bin/env bash
# Builds a thread-safe debug PHP 8.2 (cli + embed library) from Debian's php8.2
# source package and caches it outside the checkout. The .phpt suite runs under it
# to catch leaked request allocations and arginfo mismatches, and the thread
# harness (tests/threads/) links to its libphp.so.
#
# usage: build-debug-php.sh [PREFIX]   (prints the install prefix on stdout)
#
# The source is the version that the main suite (the release codename itself, not
# -security or -updates) holds, since that is the one a deb-src entry for the main
# suite can always fetch. A stamp file records version and recipe; when it matches,
# the script does nothing. Progress goes to stderr, the build log to a file.
#
# environment:
#   TOLVEX_CACHE             cache root            (default /var/cache/tolvex)
#   TOLVEX_PHP_DEBUG_PREFIX  install prefix, unless PREFIX is given
#                            (default $TOLVEX_CACHE/php-debug)
#   TOLVEX_PHP_DEBUG_FORCE=1 rebuild even if the stamp matches
#   JOBS                     parallel make jobs    (default nproc)
set -euo pipefail

cache=${TOLVEX_CACHE:-/var/cache/tolvex}
prefix=${1:-${TOLVEX_PHP_DEBUG_PREFIX:-$cache/php-debug}}
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
srcroot=$cache/php-debug-src
log=$cache/php-debug-build.log
stamp=$prefix/.tolvex-stamp
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
pkg=php8.2

# The recipe is part of the stamp: changing the options rebuilds.
configure_opts=(
  --disable-all
  --enable-debug
  --enable-zts
  --enable-embed
  --enable-cli
  --enable-posix
  --disable-cgi
  --disable-phpdbg
)
recipe="2 ${configure_opts[*]}"

say() { echo "build-debug-php: $*" >&2; }
die() { say "error: $*"; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || die "not root and no sudo"
  SUDO="sudo"
fi
aptget() { $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o Dpkg::Use-Pty=0 "$@" < /dev/null; }

# shellcheck disable=SC1091
. /etc/os-release
codename=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}

# Version of the source package in the main suite, from the lists as they are now
# (empty when the lists carry no deb-src for it).
main_suite_version() {
  apt-cache madison "$pkg" 2>/dev/null |
    awk -F'|' -v s=" $codename/main Sources" '$3 ~ s"$" { gsub(/ /, "", $2); print $2; exit }'
}

# Debian's phpize copies libtool's and pkg-config's m4 files from $prefix/share/aclocal,
# which in a package install is /usr/share/aclocal; point it there. Cheap, so it runs
# on a cached build too.
fixups() {
  if [ ! -e "$prefix/share/aclocal" ]; then
    mkdir -p "$prefix/share"
    ln -s /usr/share/aclocal "$prefix/share/aclocal"
  fi
  # Debian's patches put the library in lib/php/ (and run-tests.php, phpize's files
  # in lib/php/<api>/build/); lib/libphp.so is the plain place callers look first.
  if [ ! -e "$prefix/lib/libphp.so" ] && [ -f "$prefix/lib/php/libphp.so" ]; then
    ln -s php/libphp.so "$prefix/lib/libphp.so"
  fi
}

stamp_ok() {
  [ -f "$stamp" ] && [ -x "$prefix/bin/php" ] || return 1
  [ -f "$prefix/lib/libphp.so" ] || [ -f "$prefix/lib/php/libphp.so" ] || return 1
  grep -qxF "recipe=$recipe" "$stamp" || return 1
  local want have
  have=$(sed -n 's/^version=//p' "$stamp")
  want=${1:-$(main_suite_version)}
  # Without deb-src lists we cannot tell what the suite holds now; the cached
  # build stands rather than an apt-get update on every call.
  [ -z "$want" ] || [ "$want" = "$have" ] || return 1
  "$prefix/bin/php" -n -r 'exit(PHP_ZTS && PHP_DEBUG ? 0 : 1);' > /dev/null 2>&1 || return 1
  fixups
}

mkdir -p "$cache"

if [ "${TOLVEX_PHP_DEBUG_FORCE:-0}" != 1 ] && stamp_ok; then
  say "cached: $prefix ($(sed -n 's/^version=//p' "$stamp"))"
  echo "$prefix"
  exit 0
fi

# One build at a time (CI and a developer may start it together).
exec 9> "$cache/php-debug.lock"
if ! flock -n 9; then
  say "another build is running; waiting for it"
  flock 9
fi
if [ "${TOLVEX_PHP_DEBUG_FORCE:-0}" != 1 ] && stamp_ok; then
  say "cached: $prefix ($(sed -n 's/^version=//p' "$stamp"))"
  echo "$prefix"
  exit 0
fi

# The prefix is removed before each install; never one that is not ours.
if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ] && [ ! -f "$stamp" ] &&
  [ ! -x "$prefix/bin/php-config" ]; then
  die "$prefix is not empty and holds no PHP build of ours; refusing to replace it"
fi

start=$(date +%s)
: > "$log"
say "log: $log"

# --- tools ---------------------------------------------------------------------------
need=()
# libtool, shtool and pkg-config: Debian's phpize takes its libtool, shtool and pkg.m4
# files from those packages, not from the PHP tree.
for p in build-essential dpkg-dev autoconf bison re2c pkg-config libtool shtool xz-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
updated=0
if [ ${#need[@]} -ne 0 ]; then
  say "installing: ${need[*]}"
  aptget update -qq >> "$log" 2>&1 || die "apt-get update failed (see $log)"
  updated=1
  aptget install -y -qq --no-install-recommends "${need[@]}" >> "$log" 2>&1 ||
    die "apt-get install failed (see $log)"
fi

# --- deb-src for the main suite ----------------------------------------------------------
# Any enabled deb-src line or stanza that names the main suite counts.
has_main_src() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    grep -Eq "^[[:space:]]*deb-src([[:space:]]+\[[^]]*\])?[[:space:]]+[^[:space:]]+[[:space:]]+$codename([[:space:]]|$)" "$f" &&
      return 0
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: stanzas are separated by blank lines; Enabled: no switches one off.
    awk -v c="$codename" '
      BEGIN { RS = ""; FS = "\n"; found = 0 }
      {
        src = 0; suite = 0; off = 0
        for (i = 1; i <= NF; i++) {
          l = $i
          if (l ~ /^[[:space:]]*#/) continue
          if (tolower(l) ~ /^types:/ && l ~ /[[:space:]]deb-src([[:space:]]|$)/) src = 1
          if (tolower(l) ~ /^suites:/ && (" " substr(l, 8) " ") ~ ("[[:space:]]" c "[[:space:]]")) suite = 1
          if (tolower(l) ~ /^enabled:[[:space:]]*no/) off = 1
        }
        if (src && suite && !off) found = 1
      }
      END { exit found ? 0 : 1 }' "$f" && return 0
  done
  return 1
}

# The mirror and key of the main suite's binary entry, so the deb-src entry uses
# the same archive.
main_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      BEGIN { RS = ""; FS = "\n" }
      {
        deb = 0; suite = 0; uri = ""; key = ""
        for (i = 1; i <= NF; i++) {
          l = $i
          if (l ~ /^[[:space:]]*#/) continue
          if (tolower(l) ~ /^types:/ && l ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
          if (tolower(l) ~ /^suites:/ && (" " substr(l, 8) " ") ~ ("[[:space:]]" c "[[:space:]]")) suite = 1
          if (tolower(l) ~ /^uris:/) { uri = l; sub(/^[^:]*:[[:space:]]*/, "", uri); sub(/[[:space:]].*/, "", uri) }
          if (tolower(l) ~ /^signed-by:/) { key = l; sub(/^[^:]*:[[:space:]]*/, "", key) }
        }
        if (deb && suite && uri != "") { print uri "|" key; exit }
      }' "$f"
  done | head -n 1 | grep . && return 0
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v c="$codename" '
      $1 == "deb" {
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        if ($(i + 1) == c) { key = ""; if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10); print $i "|" key; exit }
      }' "$f"
  done | head -n 1 | grep .
}

if ! has_main_src; then
  m=$(main_mirror || true)
  uri=${m%%|*}
  key=${m#*|}
  [ -n "$uri" ] || uri=http://deb.debian.org/debian
  [ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  f=/etc/apt/sources.list.d/tolvex-deb-src.sources
  say "adding deb-src for $codename ($uri) in $f"
  printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$codename" "$key" | $SUDO tee "$f" > /dev/null
  updated=0
fi

version=$(main_suite_version)
if [ -z "$version" ] || [ "$updated" -eq 0 ]; then
  say "apt-get update"
  aptget update -qq >> "$log" 2>&1 || die "apt-get update failed (see $log)"
  version=$(main_suite_version)
fi
[ -n "$version" ] || die "no $pkg source in $codename/main (apt-cache madison $pkg)"
installed=$(dpkg-query -W -f='${Version}' "$pkg-dev" 2>/dev/null || true)
say "source: $pkg $version from $codename/main${installed:+ (installed $pkg-dev: $installed)}"

# The lists may have moved on since the first look.
if [ "${TOLVEX_PHP_DEBUG_FORCE:-0}" != 1 ] && stamp_ok "$version"; then
  say "cached: $prefix ($version)"
  echo "$prefix"
  exit 0
fi

# --- fetch and unpack ------------------------------------------------------------------
upstream=${version#*:}
upstream=${upstream%-*}
dl=$srcroot/download
mkdir -p "$dl"
dsc=$(ls "$dl"/${pkg}_"${version#*:}".dsc 2> /dev/null || true)
if [ -z "$dsc" ]; then
  say "apt-get source --download-only $pkg=$version"
  (cd "$dl" && aptget source --download-only -qq "$pkg=$version") >> "$log" 2>&1 ||
    die "apt-get source failed (see $log)"
  dsc=$(ls "$dl"/${pkg}_"${version#*:}".dsc)
fi

tree=$srcroot/$pkg-$upstream
rm -rf "$tree"
say "dpkg-source -x $(basename "$dsc")"
dpkg-source -x "$dsc" "$tree" >> "$log" 2>&1 || die "dpkg-source failed (see $log)"

# --- configure, make, install ----------------------------------------------------------
cd "$tree"
# Debian's patches touch config.m4 and configure.ac; regenerate configure.
say "buildconf"
./buildconf --force >> "$log" 2>&1 || die "buildconf failed (see $log)"

say "configure --prefix=$prefix ${configure_opts[*]}"
./configure --prefix="$prefix" --with-config-file-path="$prefix/etc" "${configure_opts[@]}" \
  >> "$log" 2>&1 || die "configure failed (see $log)"

say "make -j$jobs"
make -j"$jobs" >> "$log" 2>&1 || die "make failed (see $log)"

rm -rf "$prefix"
say "make install"
make install >> "$log" 2>&1 || die "make install failed (see $log)"
mkdir -p "$prefix/etc"
fixups

"$prefix/bin/php" -n -r 'exit(PHP_ZTS && PHP_DEBUG ? 0 : 1);' ||
  die "the built php is not a thread-safe debug build"
[ -f "$prefix/lib/libphp.so" ] || die "no $prefix/lib/libphp.so"

secs=$(($(date +%s) - start))
{
  echo "version=$version"
  echo "recipe=$recipe"
  echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "seconds=$secs"
  echo "jobs=$jobs"
} > "$stamp"
# The unpacked tree is large and rebuilt from the download when needed.
rm -rf "$tree"
say "done in ${secs}s: $prefix ($("$prefix/bin/php" -n -r 'echo PHP_VERSION;') ZTS debug)"
echo "$prefix"
