#!/usr/bin/env bash
# A generated table that stands in a document between two marker lines, as
# the partner's flags, the layout, the login keys and the failure kinds do.
# Sourced by their generators.

# splice_table DOC BEGIN END TABLE OUT: writes to OUT the document DOC with
# what stands between the lines BEGIN and END replaced by the file TABLE.
splice_table() {
  awk -v begin="$2" -v end="$3" -v table="$4" '
    $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
    $0 == end { skip = 0 }
    !skip { print }' "$1" > "$5"
}

# settle_table LABEL DOC NEW CHECK WHY: with CHECK 1, prints "LABEL: 1 passed,
# 0 failed" when DOC already is NEW, or WHY, the difference and "LABEL: 0
# passed, 1 failed" and returns 1; with CHECK 0, writes NEW over DOC.
settle_table() {
  local label=$1 doc=$2 new=$3 check=$4 why=$5
  if [ "$check" = 1 ]; then
    if diff -u "$doc" "$new" > "$new.diff"; then
      echo "$label: 1 passed, 0 failed"
      return 0
    fi
    echo "$label: $why"
    cat "$new.diff"
    echo "$label: 0 passed, 1 failed"
    return 1
  fi
  cat "$new" > "$doc"
}
