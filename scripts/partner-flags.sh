#!/usr/bin/env bash
# docs/partner.md's flags table is what `rfc-partner --help-markdown` prints,
# from the one table of flags in partner/config.cpp. It stands between two
# marker lines:
#   <!-- flags: from rfc-partner --help-markdown (make partner-flags) -->
#   <!-- end of flags -->
#
# usage: partner-flags.sh RFC_PARTNER [DOC]           writes the table into DOC
#        partner-flags.sh --check RFC_PARTNER [DOC]   prints "partner flags: 1 passed, 0 failed"
#                                                     or what differs and "0 passed, 1 failed"
set -uo pipefail
check=0
if [ "${1:-}" = --check ]; then check=1; shift; fi
partner=${1:?usage: partner-flags.sh [--check] RFC_PARTNER [DOC]}
doc=${2:-$(cd "$(dirname "$0")/.." && pwd)/docs/partner.md}
begin='<!-- flags: from rfc-partner --help-markdown (make partner-flags) -->'
end='<!-- end of flags -->'
# shellcheck source=lib/marked-table.sh
source "$(dirname "$0")/lib/marked-table.sh"

fail() {
  echo "partner flags: $*"
  [ "$check" = 1 ] && echo "partner flags: 0 passed, 1 failed"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$partner" --help-markdown > "$work/table" 2> "$work/err" || fail "$partner --help-markdown failed: $(cat "$work/err")"
[ "$(grep -cxF "$begin" "$doc")" = 1 ] && [ "$(grep -cxF "$end" "$doc")" = 1 ] ||
  fail "$doc needs the lines '$begin' and '$end', once each"
# The document with the table between the markers replaced.
splice_table "$doc" "$begin" "$end" "$work/table" "$work/doc"
settle_table "partner flags" "$doc" "$work/doc" "$check" \
  "$doc's flags table is not what $partner --help-markdown prints; run make partner-flags" || exit 1
[ "$check" = 1 ] && exit 0
echo "wrote the flags table of $doc"
