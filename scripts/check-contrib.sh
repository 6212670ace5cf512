#!/usr/bin/env bash
# Checks what contrib/ ships for running rfc-partner as a service: the systemd
# unit with systemd-analyze verify (where that is installed; it says so when
# it skips), the container build file for its instructions and their forms.
# Ends with "contrib: N passed, N failed".
#
# usage: check-contrib.sh RFC_PARTNER_BINARY [PHP_BINARY]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
partner=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
php_bin=${2:-php}
passed=0
failed=0

unit="$here/contrib/rfc-partner.service"
if command -v systemd-analyze > /dev/null 2>&1; then
  # The unit names the installed binary; the check uses the one just built.
  dir=$(mktemp -d)
  sed "s|/opt/tolvex/bin/rfc-partner|$partner|g" "$unit" > "$dir/rfc-partner.service"
  out=$(cd "$dir" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify "$dir/rfc-partner.service" 2>&1)
  rc=$?
  rm -rf "$dir"
  # Unknown keys and bad values are warnings that name the file; any is a failure here.
  if [ "$rc" -eq 0 ] && ! grep -q 'rfc-partner.service' <<< "$out"; then
    echo "ok contrib/rfc-partner.service (systemd-analyze verify)"
    passed=$((passed + 1))
  else
    echo "FAILED contrib/rfc-partner.service:"
    echo "$out"
    failed=$((failed + 1))
  fi
else
  echo "skipped contrib/rfc-partner.service: systemd-analyze is not installed"
fi

if out=$("$php_bin" -n "$here/scripts/check-containerfile.php" "$here/contrib/Containerfile" 2>&1); then
  echo "ok contrib/Containerfile"
  passed=$((passed + 1))
else
  echo "FAILED contrib/Containerfile:"
  echo "$out"
  failed=$((failed + 1))
fi

echo "contrib: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
