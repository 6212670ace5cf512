#!/usr/bin/env bash
# Prints, one a line, the files that phpize builds the module from: config.m4,
# the VERSION it reads,
# the stub and its arginfo header, the export map, the sources that config.m4
# names and the headers beside them, the API headers in rfc/ and the field
# types' table in types/. config.m4's lists are the only list of the module's
# sources and directories.
#
# usage: module-files.sh [--external]   (--external: without the bundled RFC
#                                         library, as --with-tolvex-rfc builds)
set -euo pipefail
cd "$(dirname "$0")/.."

# The quoted list assigned to a variable in config.m4.
m4_list() {
  awk -v var="$1" '
    $0 ~ "^[[:space:]]*" var "=\"" { on = 1; sub(/^[^"]*"/, "") }
    on { line = $0; done = sub(/".*/, "", line); print line; if (done) exit }
  ' config.m4 | tr -s ' \t' '\n\n' | grep -v '^$'
}

sources=$(m4_list tolvex_sources)
[ "${1:-}" = --external ] || sources+=$'\n'$(m4_list tolvex_rfc_sources)
[ -n "$sources" ] || { echo "module-files.sh: no sources named in config.m4" >&2; exit 1; }

printf '%s\n' config.m4 VERSION tolvex.stub.php tolvex_arginfo.h objects/objects.stub.php module/exports.map
printf '%s\n' "$sources"
for d in rfc types $(printf '%s\n' "$sources" | xargs -n1 dirname | sort -u); do
  for h in "$d"/*.h; do [ -f "$h" ] && echo "$h"; done
done | sort -u
