# Starts and stops rfc-partner instances for tests and examples (sourced).
# Each instance gets its own directory under $PARTNER_WORK, a free loopback
# port chosen by the partner itself, and the shared users file. Everything
# started here is stopped by stop_partners (installed as an EXIT trap).

PARTNER_PIDS=()

# make_users FILE USER CLIENT PASSWORD [USER CLIENT PASSWORD ...]: a users file.
make_users() {
  local file=$1 sep="" entries="" hash
  shift
  while [ $# -ge 3 ]; do
    # The cheap hash: test users log on thousands of times, and guard nothing.
    hash=$(printf '%s\n' "$3" | "$PARTNER_BIN" --hash-password --cost min)
    entries="$entries$sep{\"user\": \"$1\", \"client\": \"$2\", \"password_hash\": \"$hash\"}"
    sep=", "
    shift 3
  done
  printf '{"users": [%s]}\n' "$entries" > "$file"
  chmod 600 "$file"
}

# start_partner NAME [partner flags...]: sets PARTNER_PORT_<NAME>.
start_partner() {
  local name=$1
  shift
  local dir="$PARTNER_WORK/$name"
  mkdir -p "$dir"
  rm -f "$dir/port"
  "$PARTNER_BIN" --port 0 --port-file "$dir/port" --users "$PARTNER_WORK/users.json" \
    --ticket-key "$dir/ticket.key" --tid-store "$dir/tids.db" "$@" > "$dir/stdout.log" 2> "$dir/partner.log" &
  PARTNER_PIDS+=($!)
  local i
  for i in $(seq 1 200); do
    [ -s "$dir/port" ] && break
    if ! kill -0 "${PARTNER_PIDS[-1]}" 2>/dev/null; then
      echo "rfc-partner $name did not start:" >&2
      cat "$dir/partner.log" >&2
      return 1
    fi
    sleep 0.05
  done
  [ -s "$dir/port" ] || { echo "rfc-partner $name reported no port" >&2; return 1; }
  printf -v "PARTNER_PORT_$name" '%s' "$(cat "$dir/port")"
  export "PARTNER_PORT_$name"
}

stop_partners() {
  local pid
  for pid in "${PARTNER_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PARTNER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PARTNER_PIDS=()
}

# setup_partner_work BIN: a fresh work directory and a users file with a
# password made up for this run (exported for the scripts that log on).
setup_partner_work() {
  PARTNER_BIN=$1
  PARTNER_WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolvex-partner.XXXXXX")
  # Tests that run a partner of their own (a restart, say) start it like this.
  export PARTNER_BIN PARTNER_WORK
  export TOLVEX_USER=DEVELOPER TOLVEX_CLIENT=001
  TOLVEX_PASSWD=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
  export TOLVEX_PASSWD
  # A second user whose password holds every character that needs quoting.
  export TOLVEX_SPECIAL_USER=SPECIAL TOLVEX_SPECIAL_PASSWD='pa ss"w=rd'
  make_users "$PARTNER_WORK/users.json" "$TOLVEX_USER" "$TOLVEX_CLIENT" "$TOLVEX_PASSWD" \
    "$TOLVEX_SPECIAL_USER" "$TOLVEX_CLIENT" "$TOLVEX_SPECIAL_PASSWD"
}
