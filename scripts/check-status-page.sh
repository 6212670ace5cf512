#!/usr/bin/env bash
# The control plane's status page in a real headless Chromium: it loads with
# the token a browser trades for a cookie, shows a registered server program
# and a call count that grows after calls, and logs no script error. The
# last screenshot stays in ARTEFACT_DIR (status-page.png).
# Ends with "status page: N passed, N failed".
#
# usage: check-status-page.sh RFC_PARTNER_BINARY PHP_BINARY MODULE_SO ARTEFACT_DIR
# environment: TOLVEX_CHROMIUM, the browser (default: chromium on PATH)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
php_bin=$2
module=$3
artefacts=$4
passed=0
failed=0
ok() { echo "ok status page: $1"; passed=$((passed + 1)); }
bad() { echo "FAILED status page: $1"; [ -n "${2:-}" ] && sed 's/^/    /' <<< "$2" | tail -n 30; failed=$((failed + 1)); }
finish() { echo "status page: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit; }

chromium=${TOLVEX_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  bad "no chromium: install Debian's (scripts/install-deps.sh does) or name it in TOLVEX_CHROMIUM"
  finish
fi

# shellcheck source=lib/partner.sh
source "$here/scripts/lib/partner.sh"
setup_partner_work "$1"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2> /dev/null && wait "$server_pid" 2> /dev/null
  stop_partners
  rm -rf "$PARTNER_WORK"
}
trap cleanup EXIT
dir="$PARTNER_WORK/page"
start_partner page --admin 127.0.0.1:0 --admin-token "$dir/admin.token" --admin-port-file "$dir/admin.port" ||
  { bad "the partner did not start"; finish; }
for _ in $(seq 1 100); do [ -s "$dir/admin.port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(cat "$dir/admin.port")/?token=$(cat "$dir/admin.token")"

# A server program, registered for as long as the check runs.
cat > "$PARTNER_WORK/server.php" << 'PHP'
<?php
$server = new Tolvex\Server(['PROGRAM_ID' => 'PAGE_CHECK_PROGRAM', 'GWHOST' => '127.0.0.1', 'GWSERV' => $argv[1]]);
$server->handle('Z_PAGE_ECHO', [['name' => 'I_TEXT', 'type' => 'IMPORT', 'def' => [['abap' => 'C', 'len' => 8]]]],
    fn (array $in): array => []);
$server->serve(120);
PHP
"$php_bin" -n -d "extension=$module" "$PARTNER_WORK/server.php" "$PARTNER_PORT_page" > "$PARTNER_WORK/server.log" 2>&1 &
server_pid=$!
# N calls of RFC_PING from one logged-on connection.
calls() {
  "$php_bin" -n -d "extension=$module" -r '
    $c = new Tolvex\Connection(["ASHOST" => "127.0.0.1", "PORT" => $argv[1], "CLIENT" => getenv("TOLVEX_CLIENT"),
                                "USER" => getenv("TOLVEX_USER"), "PASSWD" => getenv("TOLVEX_PASSWD"), "LANG" => "EN"]);
    for ($i = 0; $i < (int) $argv[2]; $i++) $c->call("RFC_PING");' "$PARTNER_PORT_page" "$1"
}
registered=0
for _ in $(seq 1 100); do
  grep -q 'registered under PAGE_CHECK_PROGRAM' "$dir/partner.log" && { registered=1; break; }
  sleep 0.05
done
[ "$registered" -eq 1 ] || { bad "the server program did not register" "$(cat "$PARTNER_WORK/server.log")"; finish; }

# One browser run: the page's DOM after its scripts ran, the browser's log, and
# a screenshot. A profile of its own; no sandbox only where it cannot run, as root.
browse() {  # NAME
  local profile="$PARTNER_WORK/chromium-$1" flags
  mkdir -p "$profile"
  flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync "--user-data-dir=$profile" --enable-logging=stderr --log-level=0
    --window-size=1280,1000)
  [ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
  timeout 60 "$chromium" "${flags[@]}" --dump-dom "$url" > "$PARTNER_WORK/$1.html" 2> "$PARTNER_WORK/$1.log"
  mkdir -p "$artefacts"
  timeout 60 "$chromium" "${flags[@]}" "--screenshot=$artefacts/status-page.png" "$url" \
    > /dev/null 2>> "$PARTNER_WORK/$1.log"
}
# The count in the row of RFC_PING in the calls table.
ping_count() { grep -o '<tr><td>RFC_PING</td><td class="n">[0-9]*' "$PARTNER_WORK/$1.html" | grep -o '[0-9]*$'; }

calls 3
browse first
first=$(ping_count first)
if grep -q '<td>PAGE_CHECK_PROGRAM</td>' "$PARTNER_WORK/first.html" && [ "${first:-0}" -eq 3 ] &&
  grep -q 'Reloads in [0-9]* s' "$PARTNER_WORK/first.html"; then
  ok "it loads with the token, shows the registered program and 3 calls, and its script ran"
else
  bad "the first load (RFC_PING calls shown: ${first:-none})" "$(head -c 3000 "$PARTNER_WORK/first.html")"
fi
calls 4
browse second
second=$(ping_count second)
if [ "${second:-0}" -eq 7 ]; then
  ok "the call count grows after calls (3, then 7)"
else
  bad "after 4 more calls the page shows ${second:-no} RFC_PING calls"
fi
# The page writes nothing to the console: any console line is a fault of its script.
console=$(grep -h ':CONSOLE' "$PARTNER_WORK/first.log" "$PARTNER_WORK/second.log")
if [ -z "$console" ]; then
  ok "no script error in the browser's log"
else
  bad "the browser's console" "$console"
fi
if [ -s "$artefacts/status-page.png" ] && [ "$(head -c 4 "$artefacts/status-page.png" | od -An -c | tr -d ' ')" = "211PNG" ]; then
  ok "screenshot kept as $artefacts/status-page.png"
else
  bad "no screenshot in $artefacts/status-page.png" "$(tail -n 20 "$PARTNER_WORK/second.log")"
fi
finish
