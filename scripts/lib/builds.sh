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
