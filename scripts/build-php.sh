#!/usr/bin/env bash
# Builds a PHP (cli + embed library) from Debian's source package and caches it
# in a prefix outside the checkout. The .phpt suite runs under the debug builds
# to catch leaked request allocations and arginfo mismatches; the thread
# harness (tests/threads/) links to a ZTS build's libphp.so.
#
# usage: build-php.sh VERSION PREFIX [--debug] [--zts]
#   VERSION  8.2 or 8.4
#   PREFIX   install prefix, for example /var/cache/tolvex/php-8.4-zts-debug
#   --debug  a debug build (leak reports, arginfo checks); default: release
#   --zts    thread-safe; default: NTS
# The last line on stdout is the path of PREFIX/bin/php; progress goes to stderr,
# the build log to PREFIX.log.
#
# Where the source comes from:
#   8.2  the version that the release's main suite holds, through a deb-src entry
#        (apt checks it against the suite's signed index);
#   8.4  a fixed upload of php8.4 from the archive's pool (the archive is the one the
#        machine's apt sources name). The .dsc must carry a good signature from a
#        key in Debian's keyring, and every file must match the .dsc's checksums.
#
# A stamp file in PREFIX records version and recipe; when they match, nothing is
# built. One build per prefix at a time (a lock next to the prefix).
#
# environment:
#   TOLVEX_CACHE       where sources are kept   (default /var/cache/tolvex)
#   TOLVEX_PHP_FORCE=1 rebuild even if the stamp matches
#   JOBS               parallel make jobs       (default nproc)
set -euo pipefail

say() { echo "build-php: $*" >&2; }
die() { say "error: $*"; exit 1; }
usage() { sed -n '7,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

debug=0
zts=0
args=()
for a in "$@"; do
  case $a in
    --debug) debug=1 ;;
    --zts) zts=1 ;;
    -*) say "unknown option $a"; usage ;;
    *) args+=("$a") ;;
  esac
done
[ ${#args[@]} -eq 2 ] || usage
want_minor=${args[0]}
prefix=${args[1]}
case $prefix in /*) ;; *) prefix=$(pwd)/$prefix ;; esac
prefix=${prefix%/}

# Uploads fetched from the security archive's pool, for the versions the suite of
# this release does not carry: the current security release of the newer suite
# (trixie-security). The index of that suite may name an upload the archive no
# longer holds, so the upload is fixed here; a newer one is a one-line change.
pool_upload() {
  case $1 in
    8.4) echo "php8.4 8.4.29-1~deb13u1" ;;
    *) return 1 ;;
  esac
}
case $want_minor in
  8.2) pkg=php8.2 ;;
  8.4) pkg=php8.4 ;;
  *) die "unsupported PHP version $want_minor (8.2 or 8.4)" ;;
esac

cache=${TOLVEX_CACHE:-/var/cache/tolvex}
srcroot=$cache/src
log=$prefix.log
stamp=$prefix/.tolvex-stamp
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# PDO with SQLite and PostgreSQL: the server's TID store is tested on both; pcntl:
# the tests fork to show a connection refuses to serve another process.
# dom, libxml, mbstring (without its regular expressions, which would need
# oniguruma), tokenizer, xml and xmlwriter: PHPUnit refuses to start without
# them, and the testing kit's example suite runs under every PHP the tests use.
configure_opts=(--disable-all --enable-embed --enable-cli --enable-posix --disable-cgi --disable-phpdbg
  --enable-pdo --with-pdo-sqlite --with-pdo-pgsql --enable-pcntl
  --enable-dom --with-libxml --enable-xml --enable-xmlwriter --enable-tokenizer --enable-mbstring --disable-mbregex)
[ "$debug" -eq 1 ] && configure_opts+=(--enable-debug)
[ "$zts" -eq 1 ] && configure_opts+=(--enable-zts)
# The recipe is part of the stamp: changing the options rebuilds.
recipe="3 ${configure_opts[*]}"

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

# The Debian version this build is made from, as far as it can be known without
# a network: the pool's fixed upload, or what the main suite's lists say now.
wanted_version() {
  local u
  if u=$(pool_upload "$want_minor"); then echo "${u#* }"; else main_suite_version; fi
}

# Debian's phpize copies libtool's and pkg-config's m4 files from $prefix/share/aclocal,
# which in a package install is /usr/share/aclocal; point it there. Debian's patches
# put the library in lib/php/; lib/libphp.so is the plain place callers look first.
# Cheap, so it runs on a cached build too.
fixups() {
  if [ ! -e "$prefix/share/aclocal" ]; then
    mkdir -p "$prefix/share"
    ln -s /usr/share/aclocal "$prefix/share/aclocal"
  fi
  if [ ! -e "$prefix/lib/libphp.so" ] && [ -f "$prefix/lib/php/libphp.so" ]; then
    ln -s php/libphp.so "$prefix/lib/libphp.so"
  fi
}

# The built php is what was asked for: version, ZTS and debug.
php_matches() {
  "$prefix/bin/php" -n -r "exit(PHP_MAJOR_VERSION . '.' . PHP_MINOR_VERSION === '$want_minor'
    && (int) PHP_ZTS === $zts && (int) PHP_DEBUG === $debug ? 0 : 1);" > /dev/null 2>&1
}

stamp_ok() {
  [ -f "$stamp" ] && [ -x "$prefix/bin/php" ] || return 1
  [ -f "$prefix/lib/libphp.so" ] || [ -f "$prefix/lib/php/libphp.so" ] || return 1
  grep -qxF "recipe=$recipe" "$stamp" || return 1
  local want have
  have=$(sed -n 's/^version=//p' "$stamp")
  want=${1:-$(wanted_version)}
  # Without deb-src lists we cannot tell what the suite holds now; the cached
  # build stands rather than an apt-get update on every call.
  [ -z "$want" ] || [ "$want" = "$have" ] || return 1
  php_matches || return 1
  fixups
}

cached() {
  say "cached: $prefix ($(sed -n 's/^version=//p' "$stamp"))"
  echo "$prefix/bin/php"
  exit 0
}

[ "${TOLVEX_PHP_FORCE:-0}" != 1 ] && stamp_ok && cached

mkdir -p "$(dirname "$prefix")" "$srcroot"
# One build per prefix (CI and a developer may start the same one together).
exec 9> "$prefix.lock"
if ! flock -n 9; then
  say "another build into $prefix is running; waiting for it"
  flock 9
fi
[ "${TOLVEX_PHP_FORCE:-0}" != 1 ] && stamp_ok && cached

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
# files from those packages, not from the PHP tree. curl and debian-keyring fetch
# and check the pool's uploads.
for p in build-essential dpkg-dev autoconf bison re2c pkg-config libtool shtool xz-utils libsqlite3-dev libpq-dev libxml2-dev \
  curl gpgv debian-keyring; do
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

# --- the archive, from the machine's apt sources ----------------------------------------
# The URI and key of the binary entry for a suite (default: the main suite).
main_mirror() {
  local f c=${1:-$codename}
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v c="$c" '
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
    awk -v c="$c" '
      $1 == "deb" {
        i = 2; opts = ""
        if ($2 ~ /^\[/) { while (i <= NF && $i !~ /\]$/) { opts = opts " " $i; i++ } opts = opts " " $i; i++ }
        if ($(i + 1) == c) { key = ""; if (match(opts, /signed-by=[^] ]+/)) key = substr(opts, RSTART + 10, RLENGTH - 10); print $i "|" key; exit }
      }' "$f"
  done | head -n 1 | grep .
}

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

# --- fetch -------------------------------------------------------------------------------
dl=$srcroot/download
mkdir -p "$dl"

# A fixed upload from the pool: .dsc, orig and debian tarballs. The .dsc counts
# only with a good signature from Debian's keyring, each file only when it matches
# the .dsc's SHA-256; dpkg-source below checks both again.
keyring=/usr/share/keyrings/debian-keyring.gpg
fetch_pool() {
  local name=$1 ver=$2 m uri dsc sum f
  m=$(main_mirror "$codename-security") || die "no deb entry for $codename-security in the apt sources"
  uri=${m%%|*}
  uri=${uri%/}/pool/updates/main/${name:0:1}/$name
  dsc=$dl/${name}_$ver.dsc
  [ -f "$keyring" ] || die "no $keyring (apt-get install debian-keyring)"
  if [ ! -f "$dsc" ]; then
    say "fetching ${name}_$ver.dsc from the archive's pool"
    curl -fsS --retry 3 -o "$dsc.tmp" "$uri/${name}_$ver.dsc" >> "$log" 2>&1 ||
      die "cannot fetch $uri/${name}_$ver.dsc"
    mv "$dsc.tmp" "$dsc"
  fi
  # Only what the signature covers is read.
  rm -f "$dsc.signed"
  gpgv --keyring "$keyring" --output "$dsc.signed" "$dsc" >> "$log" 2>&1 ||
    { rm -f "$dsc" "$dsc.signed"; die "${name}_$ver.dsc has no good signature from $keyring (see $log)"; }
  matches() { [ -f "$dl/$2" ] && echo "$1  $dl/$2" | sha256sum -c --status; }
  while read -r sum f; do
    case $f in "" | */* | .*) die "unexpected file name '$f' in $dsc" ;; esac
    matches "$sum" "$f" && continue
    say "fetching $f"
    curl -fsS --retry 3 -o "$dl/$f" "$uri/$f" >> "$log" 2>&1 || die "cannot fetch $uri/$f"
    matches "$sum" "$f" || { rm -f "$dl/$f"; die "$f does not match the SHA-256 in $(basename "$dsc")"; }
  done < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on && NF == 3 { print $1, $3 }' "$dsc.signed")
  rm -f "$dsc.signed"
  echo "$dsc"
}

# The main suite's source through apt, which checks it against the signed index.
fetch_suite() {
  local updated=$1 version dsc
  if ! has_main_src; then
    local m uri key f
    m=$(main_mirror || true)
    uri=${m%%|*}
    key=${m#*|}
    [ -n "$uri" ] || die "no deb entry for $codename in the apt sources"
    [ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
    f=/etc/apt/sources.list.d/tolvex-deb-src.sources
    say "adding deb-src for $codename in $f"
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
  dsc=$dl/${pkg}_${version#*:}.dsc
  if [ ! -f "$dsc" ]; then
    say "apt-get source --download-only $pkg=$version"
    (cd "$dl" && aptget source --download-only -qq "$pkg=$version") >> "$log" 2>&1 ||
      die "apt-get source failed (see $log)"
  fi
  echo "$dsc"
}

if upload=$(pool_upload "$want_minor"); then
  dsc=$(fetch_pool "${upload% *}" "${upload#* }")
  verify=(--require-valid-signature --require-strong-checksums)
else
  dsc=$(fetch_suite "$updated")
  verify=(--require-strong-checksums)
fi
[ -f "$dsc" ] || die "no $dsc"
version=$(sed -n 's/^Version: //p' "$dsc" | head -n 1)
say "source: $(basename "$dsc")"

# The lists may have moved on since the first look.
[ "${TOLVEX_PHP_FORCE:-0}" != 1 ] && stamp_ok "$version" && cached

# --- unpack, configure, make, install -------------------------------------------------------
tree=$srcroot/$(basename "$prefix")-tree
rm -rf "$tree"
say "dpkg-source -x $(basename "$dsc")"
dpkg-source "${verify[@]}" -x "$dsc" "$tree" >> "$log" 2>&1 ||
  die "dpkg-source refused or failed on $(basename "$dsc") (see $log)"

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

php_matches || die "the built php is not PHP $want_minor with ZTS=$zts, debug=$debug"
[ -f "$prefix/lib/libphp.so" ] || die "no $prefix/lib/libphp.so"

secs=$(($(date +%s) - start))
{
  echo "version=$version"
  echo "recipe=$recipe"
  echo "built=$(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "seconds=$secs"
  echo "jobs=$jobs"
} > "$stamp"
# The unpacked tree is large and made again from the download when needed.
cd /
rm -rf "$tree"
say "done in ${secs}s: $prefix ($("$prefix/bin/php" -n -r 'echo PHP_VERSION, PHP_ZTS ? " ZTS" : " NTS", PHP_DEBUG ? " debug" : "";'))"
echo "$prefix/bin/php"
