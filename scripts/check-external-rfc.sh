#!/usr/bin/env bash
# Builds the module against an RFC library outside it (librfc.so, built by
# CMake from the same API) with --with-tolvex-rfc, and checks that the module
# really calls that library: its RFC operations are imports, and it runs. The
# same module then runs against a librfc with the classic API alone
# (classic/librfc.so): calls in flight turn into whole calls there.
#
# usage: check-external-rfc.sh NATIVE_BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
native=$(cd "$1" && pwd)
lib="$native/rfclib"
[ -f "$lib/librfc.so" ] || { echo "no $lib/librfc.so"; exit 1; }
out=build/php-external
# Without the bundled library's files: the module must not need them.
rm -rf "$out"
mkdir -p "$out"
# shellcheck disable=SC2046
rsync -a --relative $(bash scripts/module-files.sh --external) "$out/"
(cd "$out" && phpize > /dev/null && ./configure --with-tolvex-rfc="$lib" --enable-tolvex-werror > configure.log && make -s -j"$(nproc)" > make.log 2>&1) ||
  { cat "$out/configure.log" "$out/make.log" 2>/dev/null; exit 1; }
# The shared library exports the API that rfc/rfc.h declares and nothing else.
api=$(grep -Eo '^[A-Za-z_ *]+\b[A-Za-z_][A-Za-z0-9_]*\(' rfc/rfc.h | grep -Eo '[A-Za-z_][A-Za-z0-9_]*\($' | tr -d '(' | sort)
[ -n "$api" ] || { echo "no operations found in rfc/rfc.h"; exit 1; }
extra=$(nm -D --defined-only "$lib/librfc.so" | awk '{ print $NF }' | sort | comm -23 - <(echo "$api"))
missing=$(nm -D --defined-only "$lib/librfc.so" | awk '{ print $NF }' | sort | comm -13 - <(echo "$api"))
[ -z "$extra" ] || { echo "librfc.so exports more than the API:"; echo "$extra" | head -n 20; exit 1; }
[ -z "$missing" ] || { echo "librfc.so lacks operations of the API:"; echo "$missing"; exit 1; }
so="$out/modules/tolvex.so"
# The symbol lists are read whole first: grep -q leaving a pipe early would
# fail the pipeline (pipefail) while nm still writes.
defined=$(nm -D --defined-only "$so")
undefined=$(nm -D --undefined-only "$so")
if grep -q ' T RfcOpenEx$' <<< "$defined"; then
  echo "the module holds its own RfcOpenEx: it did not link the external library"
  exit 1
fi
grep -q 'RfcOpenEx' <<< "$undefined" || { echo "RfcOpenEx is not imported"; exit 1; }
LD_LIBRARY_PATH="$lib" php -n -d "extension=$(pwd)/$so" -r '
  $t = tolvex_error();
  if (strncmp($t, "RFC Error Info :", 16) !== 0) exit(1);
  echo "external library answers: ", strtok($t, "\n"), "\n";'
classic="$lib/classic"
[ -f "$classic/librfc.so" ] || { echo "no $classic/librfc.so"; exit 1; }
if nm -D --defined-only "$classic/librfc.so" | grep -Eq ' T (RfcCallSend|RfcWaitForAnswers|RfcAnswerArrived|RfcCheckConnection|RfcCheckRegisterServerEx|RfcCancelRegisterServerEx|RfcGetTraffic|RfcLastErrorKind|RfcSetOperationTimeout|RfcGetTimeout)$'; then
  echo "$classic/librfc.so exports this library's extensions"
  exit 1
fi
# Asynchronous calls against each: sent apart from their answers with the full
# library, made whole by callAsync() with the classic one.
export PARTNER_BIN="$native/partner/rfc-partner"
for run in "$lib:async" "$classic:sync"; do
  echo "callAsync() against ${run%%:*}/librfc.so:"
  LD_LIBRARY_PATH="${run%%:*}" php -n -d "extension=$(pwd)/$so" scripts/lib/external-async.php "${run#*:}" |
    sed 's/^/  /'
done
echo "module built against $lib/librfc.so"
