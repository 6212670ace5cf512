#!/usr/bin/env bash
# Checks what contrib/ ships for running rfc-partner as a service: the systemd
# unit with systemd-analyze verify (where that is installed; it says so when
# it skips), the container build file for its instructions and their forms,
# and that the partner starts, checks and stops with the flags each gives,
# its users file private as each hands it over, on a free loopback port.
# Ends with "contrib: N passed, N failed".
#
# Also runs contrib/run-with-partner.sh, the CI job script, as a team's job
# would: its tests reach the partner and a server program, and it stops both
# whether they pass or fail.
#
# Then the unit of tolvex-serve: verified the same way, and its command lines
# run as systemd would run them, with contrib/tolvex-serve.env, on
# examples/oo_server.php against a partner of its own: the workers serve, a
# reload replaces them, SIGTERM stops them and the supervisor exits 0.
#
# usage: check-contrib.sh RFC_PARTNER_BINARY [PHP_BINARY [MODULE_SO]]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
partner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
php_bin=${2:-php}
module=${3:-}
passed=0
failed=0

# verify_unit UNIT INSTALLED BUILT NAME: systemd-analyze verify on the unit,
# with the installed binary's path moved to the one just built, as NAME.
verify_unit() {
  local dir out rc
  if ! command -v systemd-analyze > /dev/null 2>&1; then
    echo "skipped contrib/$(basename "$1"): systemd-analyze is not installed"
    return
  fi
  dir=$(mktemp -d)
  sed "s|$2|$3|g" "$1" > "$dir/$4"
  out=$(cd "$dir" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$dir/$4" 2>&1)
  rc=$?
  rm -rf "$dir"
  # Unknown keys and bad values are warnings that name the file; any is a failure here.
  if [ "$rc" -eq 0 ] && ! grep -q "${4%%.*}" <<< "$out"; then
    echo "ok contrib/$(basename "$1") (systemd-analyze verify)"
    passed=$((passed + 1))
  else
    echo "FAILED contrib/$(basename "$1"):"
    echo "$out"
    failed=$((failed + 1))
  fi
}

unit="$here/contrib/rfc-partner.service"
verify_unit "$unit" /opt/tolvex/bin/rfc-partner "$partner" rfc-partner.service

if out=$("$php_bin" -n "$here/scripts/check-containerfile.php" "$here/contrib/Containerfile" 2>&1); then
  echo "ok contrib/Containerfile"
  passed=$((passed + 1))
else
  echo "FAILED contrib/Containerfile:"
  echo "$out"
  failed=$((failed + 1))
fi

# --- the partner runs with the flags they give ------------------------------------
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc" "$work/credentials" "$work/state" "$work/logs" "$work/secrets"
hash=$(printf 'pw\n' | "$partner" --hash-password --cost min)
printf '{"users": [{"user": "OPS", "client": "001", "password_hash": "%s"}]}\n' "$hash" > "$work/etc/users.json"
chmod 600 "$work/etc/users.json"
cp "$here/tests/partner/team.json" "$work/etc/repository.json"
cp "$here/tests/partner/team_structures.json" "$work/etc/"
# As systemd and a secret mount hand it over: a copy only the service's user reads.
install -m 0400 "$work/etc/users.json" "$work/credentials/users"
install -m 0400 "$work/etc/users.json" "$work/secrets/users"

# Moves a command line of the unit or the container into the work directory:
# the binary just built, files there, a free port on loopback.
localise() {
  sed -e "s|/opt/tolvex/bin/rfc-partner|$partner|g" -e "s|%d/|$work/credentials/|g" \
      -e "s|/etc/tolvex/|$work/etc/|g" -e "s|/var/lib/rfc-partner/|$work/state/|g" \
      -e "s|/var/log/rfc-partner/|$work/logs/|g" -e "s|/run/secrets/|$work/secrets/|g" \
      -e "s|--host 0.0.0.0|--host 127.0.0.1|" -e "s|--port 3300|--port 0 --port-file $work/port|"
}

# Starts the command line, waits for its port, stops it with SIGTERM: it
# must listen, warn of nothing and exit 0.
starts_and_stops() {
  local name=$1 limit=$2 line=$3 args pid rc
  rm -f "$work/port" "$work/state/"*
  read -ra args <<< "$line"
  prlimit --nofile="$limit" -- "${args[@]}" > /dev/null 2> "$work/log" &
  pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  kill -TERM "$pid" 2> /dev/null
  wait "$pid"
  rc=$?
  if [ -s "$work/port" ] && [ "$rc" -eq 0 ] && ! grep -q warning "$work/log" && [ -s "$work/state/ticket.key" ]; then
    echo "ok $name: the partner starts with its flags and stops on SIGTERM"
    passed=$((passed + 1))
  else
    echo "FAILED $name: the partner with its flags (exit $rc):"
    sed 's/^/    /' "$work/log"
    failed=$((failed + 1))
  fi
}

# The unit's command lines, continuations joined.
unit_line() { sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$unit" | sed -n "s/^$1=//p" | tr -s ' '; }
limit=$(sed -n 's/^LimitNOFILE=//p' "$unit")
pre=$(unit_line ExecStartPre | localise)
if [ -z "$limit" ] || ! grep -q '^LoadCredential=users:/etc/tolvex/users.json$' "$unit" ||
   ! read -ra pre_args <<< "$pre" || ! "${pre_args[@]}" > "$work/log" 2>&1; then
  echo "FAILED contrib/rfc-partner.service: needs LimitNOFILE, the users file as a credential, and an ExecStartPre that passes:"
  sed 's/^/    /' "$work/log"
  failed=$((failed + 1))
else
  starts_and_stops contrib/rfc-partner.service "$limit" "$(unit_line ExecStart | localise)"
fi

# The container's ENTRYPOINT and CMD, as it starts them, as its user.
container_line=$("$php_bin" -n -r '
  $text = preg_replace("/\\\\\n\s*/", " ", file_get_contents($argv[1]));
  preg_match_all("/^(ENTRYPOINT|CMD|USER)\s+(.*)$/m", $text, $m, PREG_SET_ORDER);
  $words = [];
  $user = "";
  foreach ($m as [, $what, $args]) {
      if ($what === "USER") $user = $args;
      else $words[$what] = json_decode($args, true);
  }
  if ($user === "" || preg_match("/^(root|0)(:|$)/", $user)) exit(1);
  echo implode(" ", array_merge($words["ENTRYPOINT"] ?? [], $words["CMD"] ?? []));' "$here/contrib/Containerfile")
if [ -z "$container_line" ]; then
  echo "FAILED contrib/Containerfile: it must run as a user other than root, from an ENTRYPOINT"
  failed=$((failed + 1))
else
  starts_and_stops contrib/Containerfile 1024 "$(localise <<< "$container_line")"
fi

# --- the CI job script --------------------------------------------------------------
if [ -n "$module" ]; then
  # "php" as the job calls it: this PHP with the module.
  mkdir -p "$work/bin"
  php_path=$(command -v "$php_bin")
  printf '#!/bin/sh\nexec %q -n -d extension=%q "$@"\n' "$php_path" "$(cd "$(dirname "$module")" && pwd)/$(basename "$module")" \
    > "$work/bin/php"
  chmod +x "$work/bin/php"
  job() {  # TEST COMMAND...: the job's output, then its exit code on the last line
    (cd "$here" && PATH="$work/bin:$PATH" PARTNER=$partner REPOSITORY=tests/partner/team_served.json \
      SERVER_SCRIPT=tests/contrib/booking_server.inc SERVER_PROGRAM=TVXTEST_TEAM bash contrib/run-with-partner.sh "$@" 2>&1)
    echo "exit $?"
  }
  # Whether anything still listens on the port the job's partner had.
  still_listening() { [ -n "$1" ] && (exec 3<> "/dev/tcp/127.0.0.1/$1") 2> /dev/null; }
  out=$(job php tests/contrib/ci_tests.inc)
  port=$(sed -n 's/.*; port \([0-9]*\)$/\1/p' <<< "$out")
  if grep -q '^answer: Hello Arthur, from PHP; logged: 1; port' <<< "$out" && [ "$(tail -n 1 <<< "$out")" = "exit 0" ] &&
     ! still_listening "$port" && ! pgrep -f 'tests/contrib/booking_server.inc -a TVXTEST_TEAM' > /dev/null; then
    echo "ok contrib/run-with-partner.sh: the tests reach the partner and the server program, and both are stopped"
    passed=$((passed + 1))
  else
    echo "FAILED contrib/run-with-partner.sh:"
    sed 's/^/    /' <<< "$out"
    failed=$((failed + 1))
  fi
  out=$(job sh -c 'echo "port $PARTNER_PORT"; exit 3')
  port=$(sed -n 's/^port \([0-9]*\)$/\1/p' <<< "$out")
  if [ "$(tail -n 1 <<< "$out")" = "exit 3" ] && [ -n "$port" ] && ! still_listening "$port"; then
    echo "ok contrib/run-with-partner.sh: failing tests fail the job, and the partner is stopped all the same"
    passed=$((passed + 1))
  else
    echo "FAILED contrib/run-with-partner.sh with failing tests:"
    sed 's/^/    /' <<< "$out"
    failed=$((failed + 1))
  fi
fi

# --- tolvex-serve@.service ----------------------------------------------------------
serve_unit="$here/contrib/tolvex-serve@.service"
serve_bin=$(cd "$(dirname "$partner")/../supervisor" 2> /dev/null && pwd)/tolvex-serve
verify_unit "$serve_unit" /opt/tolvex/bin/tolvex-serve "$serve_bin" tolvex-serve@check.service

# A unit's line as systemd runs it for instance "check": ${VAR} from the
# environment file, split into words; the installed paths moved here.
serve_line() {
  local line
  line=$(sed -e ':a' -e '/\\$/N; s/\\\n//; ta' "$serve_unit" | sed -n "s/^$1=//p" | tr -s ' ')
  while IFS='=' read -r key value; do
    line=${line//\$\{$key\}/$value}
  done < "$work/check.env"
  sed -e "s|/opt/tolvex/bin/tolvex-serve|$serve_bin|g" -e "s|/run/tolvex-serve/%i/|$work/run/|g" \
      -e "s|%i|check|g" <<< "$line"
}
serving() {  # the pids of the serving workers in the status file
  "$php_bin" -n -r '$s = json_decode((string) @file_get_contents($argv[1]), true);
    foreach ($s["workers"] ?? [] as $w) if ($w["state"] === "serving") echo $w["pid"], " ";' "$work/run/status.json"
}
if [ -z "$module" ] || [ ! -x "$serve_bin" ]; then
  echo "skipped contrib/tolvex-serve@.service's run: no module or tolvex-serve given"
else
  mkdir -p "$work/run"
  rm -f "$work/port"
  "$partner" --users "$work/etc/users.json" --host 127.0.0.1 --port 0 --port-file "$work/port" > /dev/null 2> "$work/partner.log" &
  partner_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  # The PHP of the environment file, with the module of this build.
  printf '#!/bin/sh\nexec %s -n -d extension=%s "$@"\n' "$php_bin" "$module" > "$work/php"
  chmod +x "$work/php"
  grep -E '^[A-Z_]+=' "$here/contrib/tolvex-serve.env" | sed -e "s|^WORKERS=.*|WORKERS=2|" -e "s|^PHP=.*|PHP=$work/php|" \
    -e "s|^SCRIPT=.*|SCRIPT=$here/examples/oo_server.php|" -e "s|^ARGS=.*|ARGS=CHECK_SERVE 127.0.0.1 $(cat "$work/port")|" \
    > "$work/check.env"
  read -ra args <<< "$(serve_line ExecStart)"
  "${args[@]}" > "$work/serve.log" 2>&1 &
  serve_pid=$!
  for _ in $(seq 200); do [ "$(serving | wc -w)" = 2 ] && break; sleep 0.05; done
  before=$(serving)
  reload=$(serve_line ExecReload | sed "s|\$MAINPID|$serve_pid|")
  read -ra args <<< "$reload"
  "${args[@]}"
  # Replaced: the reload is done, two serve, none of them one of before.
  replaced() {
    local p
    after=$(serving)
    for p in $before; do grep -qw -- "$p" <<< "$after" && return 1; done
    [ "$(wc -w <<< "$after")" = 2 ] && grep -q 'reload done' "$work/serve.log"
  }
  for _ in $(seq 300); do replaced && break; sleep 0.05; done
  replaced
  reloaded=$?
  kill -TERM "$serve_pid"
  wait "$serve_pid"
  rc=$?
  kill -TERM "$partner_pid" 2> /dev/null
  wait "$partner_pid" 2> /dev/null
  if [ "$(wc -w <<< "$before")" = 2 ] && [ "$reloaded" -eq 0 ] && [ "$rc" -eq 0 ]; then
    echo "ok contrib/tolvex-serve@.service: two workers serve, a reload replaces them, SIGTERM stops them"
    passed=$((passed + 1))
  else
    echo "FAILED contrib/tolvex-serve@.service: serving [$before], after the reload [$after], exit $rc:"
    sed 's/^/    /' "$work/serve.log"
    failed=$((failed + 1))
  fi
fi

echo "contrib: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
