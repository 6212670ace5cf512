#!/usr/bin/env bash
# Installs, with apt-get, whatever the build and the tests need and is not there yet.
# Safe to run again: it only asks apt for packages that are missing.
set -euo pipefail

packages=(
  php8.2-cli php8.2-dev
  g++ make cmake pkg-config rsync
  libgtest-dev
  libsqlite3-dev libsodium-dev nlohmann-json3-dev
  # rfc-partner's control plane (HTTP), and the real parser its /metrics is tested with
  libcpp-httplib-dev python3-prometheus-client
  # the status page's test in a headless browser; the PHPUnit kit's example suite
  chromium phpunit
  # TLS on every connection (wire/), and the certificates the tests make
  libssl-dev openssl
  php-parser
  # the server's TID store on PDO, tested with SQLite and with a PostgreSQL cluster
  # that the tests start themselves
  php8.2-sqlite3 php8.2-pgsql postgresql libpq-dev
  # scripts/check-functions.sh: the functions' lengths, read by universal-ctags
  # from the sources git tracks (its fixture makes a checkout of its own)
  universal-ctags git
  # scripts/fuzz.sh: the libFuzzer targets
  clang libclang-rt-14-dev
  # scripts/build-php.sh: fetching and checking Debian's PHP sources
  curl gpgv debian-keyring
  # scripts/check-container.sh: contrib/Containerfile built with podman (runc,
  # vfs storage) on a Debian 12 base made with debootstrap, or in chroots
  podman runc debootstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null || { echo "missing: ${missing[*]}; run this as root, or install sudo" >&2; exit 1; }
  SUDO="sudo"
fi
echo "installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
