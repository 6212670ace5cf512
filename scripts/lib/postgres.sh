# Starts and stops a PostgreSQL cluster of our own for tests and benchmarks
# (sourced): initialised in a temporary directory, run by an unprivileged user
# (nobody, when we are root), listening on a free loopback port only, with a
# password of its own made up for the run. start_postgres exports
# TOLVEX_PG_DSN, TOLVEX_PG_USER and TOLVEX_PG_PASSWORD; stop_postgres stops it
# and removes the directory.

PG_BIN=${PG_BIN:-$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -n 1)}
PG_DIR=""

# Runs a PostgreSQL program as the cluster's owner.
pg_as_owner() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

free_loopback_port() {
  php -n -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'
}

# start_postgres: 0 with the cluster running, 1 (and why, on stderr) otherwise.
start_postgres() {
  if [ -z "$PG_BIN" ] || [ ! -x "$PG_BIN/initdb" ]; then
    echo "no PostgreSQL server programs (Debian's postgresql package)" >&2
    return 1
  fi
  PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-pg.XXXXXX")
  chmod 755 "$PG_DIR"
  mkdir "$PG_DIR/data" "$PG_DIR/socket"
  local password
  password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '%s\n' "$password" > "$PG_DIR/pwfile"
  [ "$(id -u)" = 0 ] && chown -R nobody "$PG_DIR"
  chmod 600 "$PG_DIR/pwfile"
  if ! pg_as_owner "$PG_BIN/initdb" -D "$PG_DIR/data" -U tolvex --pwfile="$PG_DIR/pwfile" -A scram-sha-256 \
    -E UTF8 --no-locale > "$PG_DIR/initdb.log" 2>&1; then
    echo "initdb failed:" >&2
    cat "$PG_DIR/initdb.log" >&2
    return 1
  fi
  rm -f "$PG_DIR/pwfile"
  local port try
  for try in 1 2 3 4 5; do
    port=$(free_loopback_port)
    # Loopback only, no Unix socket outside our directory. Tests need not
    # survive a crash of the machine (TOLVEX_PG_DURABLE=1 keeps every sync,
    # for the benchmarks).
    local settings="-c max_connections=200"
    [ "${TOLVEX_PG_DURABLE:-0}" = 1 ] || settings="$settings -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    if pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -l "$PG_DIR/postgres.log" -w -t 30 \
      -o "-h 127.0.0.1 -p $port -k $PG_DIR/socket $settings" \
      start > "$PG_DIR/pg_ctl.log" 2>&1; then
      export TOLVEX_PG_DSN="pgsql:host=127.0.0.1;port=$port;dbname=postgres"
      export TOLVEX_PG_USER=tolvex TOLVEX_PG_PASSWORD=$password
      return 0
    fi
  done
  echo "PostgreSQL did not start:" >&2
  cat "$PG_DIR/postgres.log" >&2
  return 1
}

stop_postgres() {
  [ -n "$PG_DIR" ] || return 0
  if [ -f "$PG_DIR/data/postmaster.pid" ]; then
    pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m immediate -w stop > /dev/null 2>&1 || true
  fi
  rm -rf "$PG_DIR"
  PG_DIR=""
  unset TOLVEX_PG_DSN TOLVEX_PG_USER TOLVEX_PG_PASSWORD
}
