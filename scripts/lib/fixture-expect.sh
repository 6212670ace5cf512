#!/usr/bin/env bash
# The checks' fixtures: each case is a text the check's output must hold (or,
# written "!TEXT", must not). Sourced with FIXTURE set to the fixture's name;
# counts into passed and failed.
passed=0
failed=0
expect() {  # WHAT OUTPUT [!]TEXT
  local what=$1 text=$3 hold=1
  [[ "$text" == "!"* ]] && { hold=0; text=${text#!}; }
  if grep -qF -- "$text" <<< "$2"; [ $? -eq $((1 - hold)) ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "$FIXTURE fixture: $what: the check's output $([ $hold = 1 ] && echo lacks || echo holds) \"$text\":"
    sed 's/^/    /' <<< "$2"
  fi
}
