# shellcheck shell=bash
# What a build compiled, from the build's own lists (sourced by the checks).
#
#   build_units BUILD   prints "OBJECT<TAB>DEPENDENCY_FILE" for each object the
#                       build makes now: CMake's from each target's
#                       DependInfo.cmake, phpize's from its Makefile's
#                       "-include X.dep" lines (the object is .libs/X.o, as
#                       libtool makes it). A build with neither list (a tree
#                       compiled by hand) gives every X.o beside an X.o.d.
#                       Objects and files of sources no longer built are not
#                       listed, even when they are still on disk.
build_units() {
  local build=$1 listed=0 info
  while IFS= read -r info; do
    listed=1
    # "source" "object" "gcc" "object.d", relative to the build's root.
    grep -Eo '^ *"[^"]+" "[^"]+" "[a-z]+" "[^"]+"' "$info" |
      awk -F'"' -v b="$build" '{ print b "/" $4 "\t" b "/" $8 }'
  done < <(find "$build" -path '*/CMakeFiles/*.dir/DependInfo.cmake' -type f 2> /dev/null)
  if [ -f "$build/Makefile" ] && grep -q '^-include .*\.dep$' "$build/Makefile"; then
    listed=1
    sed -n 's/^-include \(.*\)\.dep$/\1/p' "$build/Makefile" |
      awk -v b="$build" '{ d = $0; n = d; sub(/\/[^\/]*$/, "", d); sub(/.*\//, "", n)
                          if (d == $0) d = "."
                          print b "/" d "/.libs/" n ".o\t" b "/" $0 ".dep" }'
  fi
  [ "$listed" = 1 ] && return 0
  find "$build" -name '*.o.d' -type f 2> /dev/null | awk '{ o = $0; sub(/\.d$/, "", o); print o "\t" $0 }'
}

# dep_lines BUILD FILE...: prints "FILE<TAB>SOURCE<TAB>READ" for make-style
# dependency files, with absolute paths: the first prerequisite is the source
# (listed as read by itself too); a relative path is the compiler's working
# directory's (CMake's is the object's directory above CMakeFiles/, phpize's
# the build's root).
dep_lines() {
  local build=$1
  shift
  awk -v build="$build" '
    FNR == 1 { if (text != "") emit(); text = ""; file = FILENAME }
    { line = $0; sub(/\\$/, "", line); text = text " " line }
    END { if (text != "") emit() }
    function abs(p) { return (p ~ /^\//) ? p : base "/" p }
    function emit(  i, n, parts, src) {
      base = file; if (sub(/\/CMakeFiles\/.*/, "", base) == 0) base = build
      sub(/^[^:]*:[[:space:]]*/, "", text)
      n = split(text, parts, /[[:space:]]+/)
      src = ""
      for (i = 1; i <= n; i++) {
        if (parts[i] == "") continue
        if (src == "") { src = abs(parts[i]); print file "\t" src "\t" src; continue }
        print file "\t" src "\t" abs(parts[i])
      }
    }' "$@"
}

# tree_paths ROOT SOURCES BUILD...: reads absolute paths one a line, prints
# "PATH<TAB>WHAT": the path from the root for a file of ours (links and ".."
# resolved; a build's copy of a source, one of the lines in the file SOURCES,
# is that source), "php" for PHP's headers and a build's own header (phpize's
# config.h), "-" for the system's.
tree_paths() {
  local root=$1 sources=$2
  shift 2
  local list real
  list=$(mktemp) real=$(mktemp)
  sort -u > "$list"
  xargs -d '\n' -r realpath -m -- < "$list" > "$real"
  printf '%s\n' "$@" | paste "$list" "$real" - | awk -F'\t' -v OFS='\t' -v root="$root" -v sources="$sources" '
    BEGIN { while ((getline line < sources) > 0) source[line] = 1 }
    $3 != "" { build[++nb] = $3 }
    $1 != "" { path[++np] = $1; real[np] = $2 }
    END {
      for (i = 1; i <= np; i++) {
        p = path[i]; q = real[i]; what = "-"
        if (p ~ /\/include\/php\//) what = "php"
        else {
          for (j = 1; j <= nb; j++)
            if (index(q, build[j] "/") == 1) { q = substr(q, length(build[j]) + 2); what = (q in source) ? q : "php"; break }
          if (what == "-" && index(q, root "/") == 1) what = substr(q, length(root) + 2)
        }
        print p, what
      }
    }'
  rm -f "$list" "$real"
}

# tree_sources ROOT: the C and C++ files of the tree (git's when it is a work
# tree, else every one), one a line from the root, without build/.
tree_sources() {
  local root=$1
  if git -C "$root" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$root" ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.c' '*.h'
  else
    (cd "$root" && find . -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \) | sed 's|^\./||')
  fi | grep -v '^build/' | sort
}
