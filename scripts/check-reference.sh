#!/usr/bin/env bash
# Checks that what is made from the stubs (tolvex.stub.php, the module's, and
# objects/objects.stub.php, the object API's) follows them: docs/reference.md's
# generated part, the IDE stub stubs/tolvex.php (and that it is valid PHP) and
# each arginfo header (by the stub hash the generator wrote into it). Also runs the reference generator on a small stub with classes and
# methods (tests/reference/), so that a namespace of classes in the stub is
# rendered too, and checks that a stale reference and a missing region fail.
# Prints what is wrong, then "reference: 1 passed, 0 failed" or "0 passed, 1 failed".
set -uo pipefail
cd "$(dirname "$0")/.."
faults=0
fault() { echo "reference: $*"; faults=$((faults + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

php scripts/gen-reference.php --check > /dev/null 2> "$work/err" || fault "$(cat "$work/err")"

php scripts/gen-ide-stub.php --check > /dev/null 2> "$work/err" || fault "$(cat "$work/err")"
php -l stubs/tolvex.php > /dev/null 2> "$work/err" || fault "stubs/tolvex.php is not valid PHP: $(cat "$work/err")"

for pair in tolvex.stub.php:tolvex_arginfo.h objects/objects.stub.php:objects/objects_arginfo.h; do
  stub=${pair%%:*} header=${pair#*:}
  hash=$(sed -n 's/^ \* Stub hash: \([0-9a-f]*\).*/\1/p' "$header")
  [ "$hash" = "$(tr -d '\r' < "$stub" | sha1sum | cut -d' ' -f1)" ] ||
    fault "$header is not generated from this $stub; run make arginfo"
done

fixture=tests/reference
cp "$fixture/classes.md" "$work/stale.md"
php scripts/gen-reference.php --check --stub "$fixture/classes.stub" --doc "$work/stale.md" > /dev/null 2>&1 &&
  fault "--check accepted a stale reference"
cp "$fixture/classes.md" "$work/ref.md"
if php scripts/gen-reference.php --stub "$fixture/classes.stub" --doc "$work/ref.md" > /dev/null 2> "$work/err"; then
  diff -u "$fixture/classes.expected.md" "$work/ref.md" > "$work/diff" ||
    fault "classes and methods are not rendered as $fixture/classes.expected.md shows:$(echo; cat "$work/diff")"
else
  fault "the generator failed on $fixture/classes.stub: $(cat "$work/err")"
fi
# The IDE stub of the same fixture: shapes moved into @param and @return, internal
# tags, private members and UNKNOWN defaults gone.
if php scripts/gen-ide-stub.php --stub "$fixture/classes.stub" --out "$work/ide.php" > /dev/null 2> "$work/err"; then
  diff -u "$fixture/classes.expected.php" "$work/ide.php" > "$work/diff" ||
    fault "the IDE stub is not written as $fixture/classes.expected.php shows:$(echo; cat "$work/diff")"
else
  fault "the IDE stub generator failed on $fixture/classes.stub: $(cat "$work/err")"
fi
php scripts/gen-ide-stub.php --check --stub "$fixture/classes.stub" --out "$fixture/classes.md" > /dev/null 2>&1 &&
  fault "the IDE stub's --check accepted a stale file"

grep -v 'generated:plain' "$fixture/classes.md" > "$work/noregion.md"
php scripts/gen-reference.php --stub "$fixture/classes.stub" --doc "$work/noregion.md" > /dev/null 2> "$work/err" &&
  fault "a group without a region was accepted"
grep -q 'no region for plain' "$work/err" || fault "a missing region is not named: $(cat "$work/err")"

if [ "$faults" -eq 0 ]; then
  echo "reference: 1 passed, 0 failed"
else
  echo "reference: 0 passed, 1 failed"
  exit 1
fi
