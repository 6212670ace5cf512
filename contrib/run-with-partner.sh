#!/usr/bin/env bash
# A CI job with rfc-partner (docs/partner.md, "A CI job"): starts the partner on
# a free loopback port with a user made for this run, starts the team's own
# server program when there is one, runs the tests, and stops everything it
# started, whatever the tests did. Exits with the tests' exit code.
#
# usage: run-with-partner.sh [TEST COMMAND...]     (default: vendor/bin/phpunit tests/)
# environment:
#   PARTNER         the rfc-partner binary (/opt/tolvex/bin/rfc-partner)
#   REPOSITORY      the team's repository file (ci/partner/team.json)
#   SERVER_SCRIPT   the team's server program, started as
#                   php SERVER_SCRIPT -a SERVER_PROGRAM -g 127.0.0.1 -x PORT
#                   (tests/booking_server.php; empty: none)
#   SERVER_PROGRAM  its program ID (MY_BOOKING_SERVER)
# The tests read PARTNER_HOST, PARTNER_PORT, PARTNER_CLIENT, PARTNER_USER,
# PARTNER_PASSWORD and PARTNER_CALL_LOG.
set -euo pipefail
PARTNER=${PARTNER:-/opt/tolvex/bin/rfc-partner}
REPOSITORY=${REPOSITORY:-ci/partner/team.json}
SERVER_SCRIPT=${SERVER_SCRIPT-tests/booking_server.php}
SERVER_PROGRAM=${SERVER_PROGRAM:-MY_BOOKING_SERVER}
[ $# -gt 0 ] || set -- vendor/bin/phpunit tests/
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A user with a password made for this run only.
export PARTNER_USER=CI PARTNER_CLIENT=001
PARTNER_PASSWORD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
export PARTNER_PASSWORD
hash=$(printf '%s\n' "$PARTNER_PASSWORD" | "$PARTNER" --hash-password --cost min)
# Private (mode 0600), as the partner expects of a users file.
(umask 077; printf '{"users": [{"user": "%s", "client": "%s", "password_hash": "%s"}]}\n' \
  "$PARTNER_USER" "$PARTNER_CLIENT" "$hash" > "$work/users.json")

# A broken repository file is the first thing the job reports.
"$PARTNER" --check "$REPOSITORY" "$work/users.json"

"$PARTNER" --users "$work/users.json" --repository "$REPOSITORY" \
  --port 0 --port-file "$work/port" --tid-store "$work/tids.db" \
  --log-calls "$work/calls.jsonl" 2> "$work/partner.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { cat "$work/partner.log"; exit 1; }
PARTNER_PORT=$(cat "$work/port")
export PARTNER_HOST=127.0.0.1 PARTNER_PORT PARTNER_CALL_LOG="$work/calls.jsonl"

# The team's own server program, for the modules served_by SERVER_PROGRAM;
# the tests start once it is registered.
if [ -n "$SERVER_SCRIPT" ]; then
  php "$SERVER_SCRIPT" -a "$SERVER_PROGRAM" -g 127.0.0.1 -x "$PARTNER_PORT" &
  pids+=($!)
  php -r 'for ($i = 0; $i < 100; $i++) {
            if ((tolvex_server_register_check($argv[1], "127.0.0.1", $argv[2])["ntotal"] ?? 0) > 0) exit(0);
            usleep(100000);
          }
          fwrite(STDERR, "the server program $argv[1] did not register\n");
          exit(1);' "$SERVER_PROGRAM" "$PARTNER_PORT"
fi

"$@"
