#!/usr/bin/env bash
# A soak run: starts an rfc-partner, runs CYCLES open/call/close cycles in one
# PHP process with its resident memory sampled, stops the partner. Fails when
# the memory grew by more than LIMIT_KIB after the warm-up. By hand with big
# counts (the default), in CI with small ones. Ends with "soak: N passed, N failed".
#
# usage: soak.sh NATIVE_BUILD_DIR MODULE_SO [CYCLES] [LIMIT_KIB] [PHP_BINARY]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=$(cd "$1" && pwd)
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
cycles=${3:-100000}
limit=${4:-1024}
php_bin=${5:-php}
# shellcheck source=lib/partner.sh
source "$here/scripts/lib/partner.sh"
setup_partner_work "$native/partner/rfc-partner"
trap 'stop_partners; rm -rf "$PARTNER_WORK"' EXIT
start_partner soak || exit 1
if TOLVEX_PORT=$PARTNER_PORT_soak "$php_bin" -n -d "extension=$module" "$here/scripts/soak.php" "$cycles" "$limit"; then
  echo "soak: 1 passed, 0 failed"
else
  echo "soak: memory grew by more than $limit KiB after the warm-up, or a cycle failed (exit $?)"
  echo "soak: 0 passed, 1 failed"
  exit 1
fi
