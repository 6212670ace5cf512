#!/usr/bin/env bash
# Holds what every compiled object uses to the arrows of layers.txt: the check
# sees what links, whatever form of include (or a declaration written by hand)
# brought a name in. It reads the objects of the builds it is given (CMake's:
# rfclib, wire, cal, sal, the partner, the C++ tests, the benchmarks; the
# module's, phpize's: every layer of the PHP half with the bundled library).
#
# Which layer a symbol is: a strong definition is the layer of the source that
# defines it, whatever its name says, unless layers.txt says that source
# provides it for another (the host's side of cal's allocator). An inline
# function or a template, defined in each object that uses it, is the layer of
# the header that defines it (from the objects' line tables), and an object
# that uses one is held to its arrows too. Two names are not directories: the
# library's API (rfc/) is the operations that rfclib/librfc.map exports,
# whoever defines them, and PHP's handlers (zif_) defined outside the module
# are "handlers", which the module's function table names.
# Prints one line per fault, then "links: N passed, N failed" (one check).
#
# usage: check-links.sh [--root DIR] BUILD_DIR...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --root ]; then root=$(cd "$2" && pwd); shift 2; fi
[ $# -gt 0 ] || { echo "usage: check-links.sh [--root DIR] BUILD_DIR..."; exit 2; }
# shellcheck source=lib/layers.sh
source "$(dirname "$0")/lib/layers.sh"
# shellcheck source=lib/builds.sh
source "$(dirname "$0")/lib/builds.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
faults=0
checked=0
fault() { echo "links: $1"; faults=$((faults + 1)); }
finish() {
  if [ "$faults" -eq 0 ]; then
    echo "links: 1 passed, 0 failed ($checked objects)"
  else
    echo "links: 0 passed, 1 failed ($faults faults)"
    exit 1
  fi
}
layers_load "$root/layers.txt" > "$tmp/err" || { cat "$tmp/err"; faults=1; finish; }
printf '%s\n' "${!LAYER_ARROWS[@]}" > "$tmp/tops"
# The API's names, as globs (Rfc*; It*;) turned into one expression.
api=""
if [ -f "$root/rfclib/librfc.map" ] && [ -n "${LAYER_ARROWS[rfc/]+x}" ]; then
  api=$(sed -n 's/.*global:\(.*\)/\1/p' "$root/rfclib/librfc.map" | tr ';' '\n' |
    sed -E 's/[[:space:]]//g; /^$/d; s/\*/.*/g; s/^/^/; s/$/$/' | paste -sd'|')
fi
tree_sources "$root" > "$tmp/sources"

check_build() {
  local build=$1 obj src layer
  build_units "$build" | while IFS=$'\t' read -r obj d; do [ -f "$obj" ] && [ -f "$d" ] && printf '%s\t%s\n' "$obj" "$d"; done > "$tmp/units"
  if [ ! -s "$tmp/units" ]; then
    fault "$build holds no object with its dependency file: build it first"
    return
  fi
  # Each object's source from the root, its layer, what it provides for and may use.
  mapfile -t depfiles < <(cut -f2 "$tmp/units")
  dep_lines "$build" "${depfiles[@]}" | awk -F'\t' '$2 == $3 { print $1 "\t" $2 }' > "$tmp/depsrc"
  cut -f2 "$tmp/depsrc" | tree_paths "$root" "$tmp/sources" "$build" > "$tmp/srcmap"
  awk -F'\t' -v OFS='\t' -v units="$tmp/units" -v srcmap="$tmp/srcmap" '
    BEGIN { while ((getline l < units) > 0) { split(l, f, "\t"); obj[f[2]] = f[1] }
            while ((getline l < srcmap) > 0) { split(l, f, "\t"); rel[f[1]] = f[2] } }
    ($1 in obj) && ($2 in rel) { print obj[$1], rel[$2] }' "$tmp/depsrc" > "$tmp/objsrc"
  : > "$tmp/objects"
  while IFS=$'\t' read -r obj src; do
    layer=$(layer_of "$src")
    [ -n "$layer" ] || continue  # outside the tree, or a directory check-layers.sh reports
    printf '%s\t%s\t%s\t%s\t %s \n' "$obj" "$src" "$layer" "$(provider_of "$src")" "$(may_use "$src")" >> "$tmp/objects"
  done < "$tmp/objsrc"
  checked=$((checked + $(wc -l < "$tmp/objects")))
  mapfile -t objs < <(cut -f1 "$tmp/objects")
  [ ${#objs[@]} -gt 0 ] || return
  # Definitions with the file each comes from; undefined uses.
  nm -A -l --defined-only -g "${objs[@]}" 2> /dev/null > "$tmp/defined"
  nm -A --undefined-only "${objs[@]}" 2> /dev/null > "$tmp/undefined"
  awk -F'\t' 'NF > 1 { sub(/:[0-9]+$/, "", $2); print $2 }' "$tmp/defined" | sort -u |
    tree_paths "$root" "$tmp/sources" "$build" > "$tmp/files"

  awk -v objects="$tmp/objects" -v files="$tmp/files" -v tops="$tmp/tops" -v api="$api" '
    BEGIN {
      FS = "\t"
      while ((getline line < objects) > 0) {
        split(line, f, "\t"); src[f[1]] = f[2]; layer[f[1]] = f[3]; provides[f[1]] = f[4]; may[f[1]] = f[5]
      }
      while ((getline line < files) > 0) { split(line, f, "\t"); tree[f[1]] = f[2] }
      while ((getline line < tops) > 0) top[line] = 1
    }
    function layer_of(p,  t) {
      t = p; if (sub(/\/.*/, "/", t) == 0) t = p
      return (t in top) ? t : ""
    }
    function add(sym, who) { if (index(" " owners[sym] " ", " " who " ") == 0) owners[sym] = owners[sym] " " who }
    # "OBJECT:ADDRESS TYPE NAME<TAB>FILE:LINE" of nm -A -l
    FILENAME == ARGV[1] {
      split($1, head, " "); n = length(head)
      obj = head[1]; sub(/:[0-9a-f]*$/, "", obj)
      type = head[n - 1]; name = head[n]
      if (!(obj in layer)) next
      if (type ~ /^[WVu]$/) {
        file = $2; sub(/:[0-9]+$/, "", file)
        if (file == "" || !(file in tree)) next
        from = layer_of(tree[file]); if (from == "") next
        add(name, from)
        # An inline function or template of a layer this object may not use.
        if (from != layer[obj] && index(may[obj], " " from " ") == 0)
          print obj "\t" name "\t" from "\tdefines"
        next
      }
      if (api != "" && name ~ api) add(name, "rfc/")
      else if (layer[obj] != "module/" && name ~ /^(_Z[0-9]+)?zif_/) add(name, "handlers")
      else if (provides[obj] != "") add(name, provides[obj])
      else add(name, layer[obj])
      next
    }
    # "OBJECT:                 U NAME" of nm -A --undefined-only
    {
      line = $0; obj = line; sub(/:[[:space:]]+U[[:space:]].*/, "", obj)
      name = line; sub(/.*[[:space:]]U[[:space:]]+/, "", name)
      if (!(name in owners) || !(obj in layer)) next
      n = split(owners[name], who, " "); ok = 0
      for (i = 1; i <= n; i++) if (who[i] == layer[obj] || index(may[obj], " " who[i] " ") > 0) ok = 1
      if (!ok) print obj "\t" name "\t" substr(owners[name], 2) "\tuses"
    }' "$tmp/defined" "$tmp/undefined" | sort -u > "$tmp/faults"

  while IFS=$'\t' read -r obj sym owner how; do
    shown=$(echo "$sym" | c++filt)
    line=$(awk -F'\t' -v o="$obj" '$1 == o { print $2 "\t" $3 "\t" $5; exit }' "$tmp/objects")
    IFS=$'\t' read -r src layer may <<< "$line"
    may=$(echo $may)
    if [ "$how" = defines ]; then
      fault "$src (${obj#"$build"/}) uses the inline $shown of $owner (the arrows of $layer allow: ${may:-nothing})"
    else
      fault "$src (${obj#"$build"/}) uses $shown of $owner (the arrows of $layer allow: ${may:-nothing})"
    fi
  done < "$tmp/faults"
}

for b in "$@"; do
  if [ -d "$b" ]; then check_build "$(cd "$b" && pwd -P)"; else fault "no build directory $b"; fi
done
[ "$checked" -gt 0 ] || fault "read no object: nothing was checked"
finish
