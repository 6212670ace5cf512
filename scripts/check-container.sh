#!/usr/bin/env bash
# Builds contrib/Containerfile for real and has the image answer a call: the
# image is built with podman (Debian's) on a Debian 12 base made here with
# debootstrap, the final stage is checked to hold every library the partner
# links, the partner is started from the image's own ENTRYPOINT as its user
# and a PHP client logs on and calls it, then it is stopped with SIGTERM.
# Where podman cannot run a container on this machine, each stage's steps run
# in a fresh Debian 12 chroot instead (scripts/lib/containerfile-steps.php
# reads them), with the same checks. Ends with "container: N passed, N failed".
#
# The base and the tool's storage are kept under $TOLVEX_CACHE/container
# (default /var/cache/tolvex), so a second run reuses the base and the layers
# of the packages; only the sources' layers are built again.
#
# usage: check-container.sh RFC_PARTNER_BINARY MODULE_SO [PHP_BINARY]
# environment: TOLVEX_CONTAINER_TOOL=chroot takes the chroot steps even where
# podman runs; TOLVEX_CONTAINERFILE checks another build file than
# contrib/Containerfile. Needs root (debootstrap, the tool's storage, chroot):
# as another user it says that it skipped.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
partner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
module=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
php_bin=${3:-php}
cache=${TOLVEX_CACHE:-/var/cache/tolvex}/container
containerfile=${TOLVEX_CONTAINERFILE:-$here/contrib/Containerfile}
passed=0
failed=0
ok() { echo "ok $*"; passed=$((passed + 1)); }
fail() { echo "FAILED $*"; failed=$((failed + 1)); }
finish() { echo "container: $passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit; }

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped the container build: debootstrap, podman's storage and chroot need root"
  finish
fi
mkdir -p "$cache"
# One build at a time on a machine: the base and the storage are shared.
exec 9> "$cache/lock"
flock 9

work=$(mktemp -d)
cleanup() {
  [ -n "${container:-}" ] && podman_ rm -f "$container" > /dev/null 2>&1
  for m in "${mounts[@]:-}"; do [ -n "$m" ] && umount -l "$m" 2> /dev/null; done
  rm -rf "$work"
}
mounts=()
trap cleanup EXIT

# --- the base: Debian 12 from the mirror this machine's apt uses -------------------
base=$cache/debian-12
if [ ! -f "$base/.complete" ]; then
  mirror=$(apt-cache policy 2> /dev/null | awk '/ bookworm\/main / { print $2; exit }')
  [ -n "$mirror" ] || { fail "debootstrap: no bookworm main in this machine's apt sources"; finish; }
  rm -rf "$base"
  if ! debootstrap --variant=minbase bookworm "$base" "$mirror" > "$work/debootstrap.log" 2>&1; then
    fail "debootstrap of a Debian 12 base from $mirror:"
    tail -n 20 "$work/debootstrap.log" | sed 's/^/    /'
    finish
  fi
  rm -rf "$base/var/cache/apt/archives/"*.deb
  touch "$base/.complete"
fi
ok "a Debian 12 base made with debootstrap ($base)"

# --- what the image must hold to answer a call ---------------------------------------
# A users file for uid 10001 (the image's user), private as the partner wants it.
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
hash=$(printf '%s\n' "$password" | "$partner" --hash-password --cost min)
mkdir -p "$work/state" "$work/secrets"
printf '{"users": [{"user": "CI", "client": "001", "password_hash": "%s"}]}\n' "$hash" > "$work/secrets/users"
chown 10001:10001 "$work/state" "$work/secrets/users"
chmod 0700 "$work/state"
chmod 0600 "$work/secrets/users"

# Logs on to the partner on the port it wrote and calls it; prints the answer.
call_partner() {
  local port
  for _ in $(seq 200); do [ -s "$work/state/port" ] && break; sleep 0.05; done
  port=$(cat "$work/state/port" 2> /dev/null)
  [ -n "$port" ] || { echo "the partner wrote no port"; return 1; }
  PARTNER_PORT=$port PARTNER_PASSWORD=$password "$php_bin" -n -d "extension=$module" -r '
    $c = new Tolvex\Connection(["ASHOST" => "127.0.0.1", "PORT" => getenv("PARTNER_PORT"), "CLIENT" => "001",
                                "USER" => "CI", "PASSWD" => getenv("PARTNER_PASSWORD")]);
    $c->ping();
    echo $c->call("Z_RAISE", ["I_EXCEPTION" => ""])["E_RESULT"];'
}

# The libraries the partner links that its directory does not hold, as ldd
# inside the final stage reports them: none may be missing.
check_libraries() {  # LDD_OUTPUT
  if [ -n "$1" ] && ! grep -q 'not found' <<< "$1" && grep -q 'libssl' <<< "$1" && grep -q 'libsodium' <<< "$1"; then
    ok "the final stage holds every library the partner links ($(grep -c '=>' <<< "$1") of them)"
  else
    fail "the final stage lacks libraries the partner links:"
    sed 's/^/    /' <<< "$1"
  fi
}

# The ENTRYPOINT and CMD, then what puts the partner on a free loopback port:
# later flags win.
local_flags=(--host 127.0.0.1 --port 0 --port-file /var/lib/rfc-partner/port)

# --- podman --------------------------------------------------------------------
# vfs needs nothing of the kernel but a plain file system; runc because crun
# refuses hybrid cgroups; the limits a container asks for stay within what
# this process may set.
podman_() {
  podman --root "$cache/storage" --runroot "$cache/run" --storage-driver vfs --runtime runc "$@"
}
limits=(--ulimit nofile=4096:4096 --ulimit nproc=4096:4096)
tool=${TOLVEX_CONTAINER_TOOL:-podman}
if [ "$tool" = podman ] && command -v podman > /dev/null && command -v runc > /dev/null; then
  # The base under both names the Containerfile starts from.
  if ! podman_ image exists localhost/debian:12; then
    tar -C "$base" --exclude=./.complete -c . | podman_ import - localhost/debian:12 > /dev/null 2>&1 &&
      podman_ tag localhost/debian:12 localhost/debian:12-slim
  fi
  if ! podman_ run --rm "${limits[@]}" --network none localhost/debian:12 true > "$work/probe.log" 2>&1; then
    echo "podman cannot run a container here, so the chroot steps stand in:"
    sed 's/^/    /' "$work/probe.log"
    tool=chroot
  fi
else
  tool=chroot
fi

if [ "$tool" = podman ]; then
  image=localhost/rfc-partner:check
  if podman_ build --pull=never --network host -f "$containerfile" -t "$image" "$here" > "$work/build.log" 2>&1; then
    ok "contrib/Containerfile builds with podman"
  else
    fail "contrib/Containerfile does not build with podman:"
    tail -n 30 "$work/build.log" | sed 's/^/    /'
    finish
  fi
  podman_ image prune -f > /dev/null 2>&1  # the layers of earlier sources
  check_libraries "$(podman_ run --rm "${limits[@]}" --network none --entrypoint ldd "$image" /opt/tolvex/bin/rfc-partner 2>&1)"
  container=tolvex-check-$$
  podman_ run -d --name "$container" "${limits[@]}" --network host -v "$work/state:/var/lib/rfc-partner" \
    -v "$work/secrets/users:/run/secrets/users:ro" "$image" --users /run/secrets/users "${local_flags[@]}" > /dev/null 2>&1
  answer=$(call_partner 2>&1)
  podman_ stop -t 10 "$container" > /dev/null 2>&1
  code=$(podman_ inspect "$container" --format '{{.State.ExitCode}}' 2> /dev/null)
  logs=$(podman_ logs "$container" 2>&1)
  if [ "$answer" = "NO EXCEPTION" ] && [ "$code" = 0 ] && grep -q 'user CI logged on' <<< "$logs" &&
     ! grep -qi warning <<< "$logs"; then
    ok "the image's partner answers a call as user 10001 and stops on SIGTERM"
  else
    fail "the image's partner (exit ${code:-none}): $answer"
    sed 's/^/    /' <<< "$logs"
  fi
  finish
fi

# --- the chroot steps ----------------------------------------------------------
# Each stage's RUN, COPY and WORKDIR in a fresh copy of the base, as the
# container build runs them; in a mount namespace of its own, so nothing
# mounted here outlives the check.
steps=$("$php_bin" -n "$here/scripts/lib/containerfile-steps.php" "$containerfile") ||
  { fail "contrib/Containerfile cannot be read into steps"; finish; }
declare -A stage_dir
stage=""
dir=""
workdir=/
user=""
entry=()
run_in() {  # DIR WORKDIR COMMAND
  unshare --mount --fork sh -c 'mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
    cp /etc/resolv.conf "$1/etc/resolv.conf" && exec chroot "$1" /bin/sh -c "cd \"$2\" && $3"' sh "$1" "$2" "$3"
}
while IFS=$'\t' read -r what name args; do
  case "$what" in
    FROM)
      stage=$name
      dir=$work/stage-$stage
      stage_dir[$stage]=$dir
      cp -a "$base" "$dir" && rm -f "$dir/.complete"
      workdir=/
      ;;
    WORKDIR) workdir=$args; mkdir -p "$dir$workdir" ;;
    RUN)
      if ! run_in "$dir" "$workdir" "$args" > "$work/run.log" 2>&1; then
        fail "stage $stage: RUN $args:"
        tail -n 30 "$work/run.log" | sed 's/^/    /'
        finish
      fi
      ;;
    COPY)
      read -r from source target <<< "$args"
      case "$target" in /*) ;; *) target=$workdir/$target ;; esac
      if [ "$from" = "-" ]; then
        # The build context, less what .containerignore leaves out.
        rsync -a --exclude-from=<(grep -v '^#' "$here/.containerignore" | sed 's|^|/|') "$here/$source/" "$dir$target/"
      else
        mkdir -p "$dir$(dirname "$target")"
        cp -a "${stage_dir[$from]}$source" "$dir$target"
      fi
      ;;
    USER) user=$args ;;
    ENTRYPOINT | CMD) read -ra words <<< "$args"; entry+=("${words[@]}") ;;
  esac
done <<< "$steps"
ok "contrib/Containerfile's stages run in Debian 12 chroots, in place of a container tool"
check_libraries "$(chroot "$dir" ldd /opt/tolvex/bin/rfc-partner 2>&1)"
mkdir -p "$dir/var/lib/rfc-partner" "$dir/run/secrets"
mount --bind "$work/state" "$dir/var/lib/rfc-partner" && mounts+=("$dir/var/lib/rfc-partner")
# The partner finds its repository beside its binary, through /proc.
mount -t proc proc "$dir/proc" && mounts+=("$dir/proc")
cp -p "$work/secrets/users" "$dir/run/secrets/users"
# The ENTRYPOINT's words, the CMD's, then the local flags; as the image's user.
chroot --userspec="$user" "$dir" "${entry[@]}" "${local_flags[@]}" > "$work/partner.log" 2>&1 &
pid=$!
answer=$(call_partner 2>&1)
kill -TERM "$pid" 2> /dev/null
wait "$pid"
code=$?
if [ "$answer" = "NO EXCEPTION" ] && [ "$code" = 0 ] && grep -q 'user CI logged on' "$work/partner.log" &&
   ! grep -qi warning "$work/partner.log"; then
  ok "the final stage's partner answers a call as user $user and stops on SIGTERM"
else
  fail "the final stage's partner (exit $code): $answer"
  sed 's/^/    /' "$work/partner.log"
fi
finish
