#!/usr/bin/env bash
# The main job: starts an rfc-partner on a free loopback port, runs every
# example against it, stops the partner.
#
# usage: run-examples.sh RFC_PARTNER_BINARY MODULE_SO
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
# shellcheck source=lib/partner.sh
source "$here/scripts/lib/partner.sh"

setup_partner_work "$1"
trap 'stop_partners; rm -rf "$PARTNER_WORK"' EXIT
start_partner example
echo "rfc-partner listening on 127.0.0.1:$PARTNER_PORT_example"
export TOLVEX_ASHOST=127.0.0.1 TOLVEX_PORT=$PARTNER_PORT_example TOLVEX_MODULE=$module

status=0
# A *_server.php is a server program that its client starts itself.
for script in "$here"/examples/*.php; do
  case $script in *_server.php) continue ;; esac
  echo
  echo "== examples/$(basename "$script")"
  php -d "extension=$module" "$script" || status=1
done
stop_partners
echo
echo "rfc-partner stopped"
exit $status
