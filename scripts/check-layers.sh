#!/usr/bin/env bash
# Holds what the compiler really read to the arrows of layers.txt. It reads the
# dependency files of the builds it is given (CMake's *.o.d, the module's
# *.dep), so an include of any form counts: "dir/../other/x.h", <dir/x.h>, a
# macro that names a header, a header reached through another. Each file read
# is normalised (links and "..", a build's copy of a source is that source),
# and its layer must be the source's own or one its arrows name. Sources no
# build compiled (the fuzz targets, the thread harness) are run through the
# compiler's preprocessor here.
#
# It also fails on a directory (or a source at the root) layers.txt has no row
# for, on a CMake target whose include roots show a source more than its
# arrows allow, on a build directory that holds no dependency file, and on an
# include of ours not written as "dir/file.h" from the root (the one thing the
# compiler's output does not show, so that rule alone reads the sources).
# Prints one line per fault, then "layers: N passed, N failed" (one check).
#
# usage: check-layers.sh [--root DIR] BUILD_DIR...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --root ]; then root=$(cd "$2" && pwd); shift 2; fi
[ $# -gt 0 ] || { echo "usage: check-layers.sh [--root DIR] BUILD_DIR..."; exit 2; }
# shellcheck source=lib/layers.sh
source "$(dirname "$0")/lib/layers.sh"
# shellcheck source=lib/builds.sh
source "$(dirname "$0")/lib/builds.sh"

faults=0
fault() { echo "layers: $1"; faults=$((faults + 1)); }
finish() {
  if [ "$faults" -eq 0 ]; then
    echo "layers: 1 passed, 0 failed ($(cut -f1 "$tmp/read" | sort -u | wc -l) sources, $(wc -l < "$tmp/read") files they read)"
  else
    echo "layers: 0 passed, 1 failed ($faults faults)"
    exit 1
  fi
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

layers_load "$root/layers.txt" > "$tmp/err" || { cat "$tmp/err"; faults=1; finish; }

builds=()
for b in "$@"; do
  [ -d "$b" ] || { fault "no build directory $b"; continue; }
  builds+=("$(cd "$b" && pwd -P)")
done

# --- the sources, each in a directory with a row ------------------------------------
tree_sources "$root" > "$tmp/sources"
for b in "${builds[@]}"; do  # a build inside the tree is not a source directory
  [[ "$b/" == "$root/"* ]] && { grep -v "^${b#"$root/"}/" "$tmp/sources" > "$tmp/s" || true; mv "$tmp/s" "$tmp/sources"; }
done
# Every directory has a row, code or not (the README's table is the whole tree).
if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git -C "$root" ls-files --cached --others --exclude-standard | grep '/' | cut -d/ -f1
else
  (cd "$root" && find . -mindepth 2 -type f | cut -d/ -f2)
fi | grep -v '^\.' | grep -vx build | sort -u > "$tmp/dirs"
for b in "${builds[@]}"; do [[ "$b/" == "$root/"* ]] && { grep -vx "${b#"$root/"}" "$tmp/dirs" > "$tmp/d"; mv "$tmp/d" "$tmp/dirs"; }; done
while IFS= read -r dir; do
  [ -n "${LAYER_ARROWS[$dir/]+x}" ] || fault "$dir/: a directory layers.txt has no row for"
done < "$tmp/dirs"
while IFS= read -r file; do
  [[ "$file" == */* ]] && continue
  [ -n "$(layer_of "$file")" ] || fault "$file: a source at the root that layers.txt has no row for"
done < "$tmp/sources"

# --- what each build's compiler read ---------------------------------------------------
: > "$tmp/deps"
for b in "${builds[@]}"; do
  build_units "$b" > "$tmp/units"
  cat "$tmp/units" >> "$tmp/units-all"
  cut -f2 "$tmp/units" | while IFS= read -r f; do [ -f "$f" ] && echo "$f"; done > "$tmp/files"
  if [ ! -s "$tmp/files" ]; then
    fault "$b holds no dependency file (*.d, *.dep) of a compiler: build it first"
    continue
  fi
  mapfile -t files < "$tmp/files"
  dep_lines "$b" "${files[@]}" >> "$tmp/deps"
done
[ -s "$tmp/deps" ] || { fault "read no dependency file: nothing was checked"; finish; }

# "SOURCE<TAB>READ" from the root for dependency lines ("php" for PHP's headers;
# the system's are left out).
normalise() {
  cat > "$tmp/lines"
  cut -f2,3 "$tmp/lines" | tr '\t' '\n' | tree_paths "$root" "$tmp/sources" "${builds[@]}" > "$tmp/map"
  awk -F'\t' -v OFS='\t' -v map="$tmp/map" '
    BEGIN { while ((getline line < map) > 0) { split(line, kv, "\t"); what[kv[1]] = kv[2] } }
    { s = what[$2]; d = what[$3]; if (s != "-" && s != "php" && d != "-") print s, d }' "$tmp/lines" | sort -u
}
normalise < "$tmp/deps" > "$tmp/read"

# Sources that no build compiled, through the preprocessor with the root and
# PHP's headers on the include path (-MG: a header it lacks, such as the fuzzer's
# clang-only one, is listed, not an error).
cut -f1 "$tmp/read" | sort -u > "$tmp/compiled"
grep -E '\.(cpp|cc|c)$' "$tmp/sources" | comm -23 - "$tmp/compiled" > "$tmp/uncompiled"
if [ -s "$tmp/uncompiled" ]; then
  php_includes=$(php-config --includes 2> /dev/null || true)
  mkdir -p "$tmp/pp"
  # shellcheck disable=SC2016
  (cd "$root" && xargs -d '\n' -P "$(nproc)" -I{} sh -c \
    'c++ -std=c++17 -MM -MG -I. $0 "$1" -MF "$2/$(echo "$1" | tr / _).d" -MT "$1.o" 2> /dev/null || echo "$1" >> "$2/failed"' \
    "$php_includes" {} "$tmp/pp" < "$tmp/uncompiled")
  [ -f "$tmp/pp/failed" ] && while IFS= read -r f; do fault "$f: the preprocessor could not read it"; done < "$tmp/pp/failed"
  if compgen -G "$tmp/pp/*.d" > /dev/null; then
    dep_lines "$root" "$tmp/pp"/*.d | normalise >> "$tmp/read"
  fi
fi

# --- each file read is the source's own layer or one its arrows name ---------------------
declare -A layer_cache=() may_cache=()
while IFS=$'\t' read -r src dep; do
  [ -n "${may_cache[$src]+x}" ] || { layer_cache[$src]=$(layer_of "$src"); may_cache[$src]=" $(may_use "$src") "; }
  own=${layer_cache[$src]}
  [ -n "$own" ] || continue  # reported above, with the sources
  if [ "$dep" = php ]; then to=php; else
    [ -n "${layer_cache[$dep]+x}" ] || layer_cache[$dep]=$(layer_of "$dep")
    to=${layer_cache[$dep]}
    [ -n "$to" ] || { fault "$src read $dep, in a directory layers.txt has no row for"; continue; }
  fi
  [ "$to" = "$own" ] && continue
  [[ "${may_cache[$src]}" == *" $to "* ]] && continue
  shown=$dep; [ "$dep" = php ] && shown="PHP's headers"
  arrows=$(echo ${may_cache[$src]})
  fault "$src read $shown: $own may not use $to (its arrows: ${arrows:-nothing})"
done < "$tmp/read"

# --- CMake's include roots show a target's sources no more than their arrows ------------
for b in "${builds[@]}"; do
  while IFS= read -r flags; do
    dir=${flags%/flags.make}
    seen=""
    for inc in $(sed -n 's/^CXX_INCLUDES = //p; s/^C_INCLUDES = //p' "$flags"); do
      inc=${inc#-I}
      [[ "$inc" == /* ]] || continue
      # What the directory shows of ours: the root itself shows everything.
      if [ "$(realpath -m "$inc")" = "$root" ]; then seen+=" *"; continue; fi
      while IFS= read -r link; do
        real=$(realpath -m "$link")
        [[ "$real/" == "$root/"* ]] && seen+=" $(layer_of "${real#"$root/"}/x")"
      done < <(find "$inc" -mindepth 1 -type l 2> /dev/null; [[ "$(realpath -m "$inc")/" == "$root/"* ]] && echo "$inc")
    done
    seen=$(printf '%s\n' $seen | sort -u)
    [ -n "$seen" ] || continue
    target=$(basename "$dir" .dir)
    while IFS=$'\t' read -r src dep; do
      [ "$src" = "$dep" ] || continue
      own=$(layer_of "$src")
      may=" $(may_use "$src") "
      for to in $seen; do
        [ "$to" = "$own" ] && continue
        [[ "$may" == *" $to "* ]] && continue
        [ "$to" = "*" ] && to="the whole tree"
        arrows=$(echo $may)
        fault "CMake's target $target shows $src $to, which $own may not use (its arrows: ${arrows:-nothing})"
      done
    done < <(mapfile -t ds < <(cut -f2 "$tmp/units-all" | grep -F "$dir/"); [ ${#ds[@]} -gt 0 ] && dep_lines "$b" "${ds[@]}" | normalise)
  done < <(find "$b" -path '*/CMakeFiles/*.dir/flags.make' -type f)
done

# --- includes of ours are written "dir/file.h", from the root ----------------------------
while IFS= read -r file; do
  while IFS= read -r line; do
    n=${line%%:*}
    if [[ "$line" =~ \<([^\>]+)\> ]]; then
      inc=${BASH_REMATCH[1]}
      [[ "$inc" == */* ]] && [ -n "$(layer_of "$inc")" ] && [ -e "$root/$inc" ] &&
        fault "$file:$n: <$inc> is ours: write it as \"$inc\""
    elif [[ "$line" =~ \"([^\"]+)\" ]]; then
      inc=${BASH_REMATCH[1]}
      if [[ "$inc" == ../* || "$inc" == ./* || "$inc" == */../* ]] ||
        { [[ "$inc" != */* ]] && [ -e "$root/$(dirname "$file")/$inc" ] && [ "$(dirname "$file")" != . ]; }; then
        fault "$file:$n: \"$inc\" is not written as \"dir/file.h\" from the root"
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$root/$file")
done < "$tmp/sources"

finish
