#!/usr/bin/env bash
# Fails where a layer's compiled objects use a symbol that a layer its arrows do
# not allow defines: the check sees what links, whatever form of include (or a
# declaration written by hand) brought the name in. Reads the objects of the
# module's build (phpize), which compiles every layer of the PHP half with the
# bundled RFC library.
# Prints one line per fault, then "links: N passed, N failed" (one check).
#
# usage: check-links.sh PHP_BUILD_DIR     (for example build/php)
set -uo pipefail
build=$(cd "${1:?usage: check-links.sh PHP_BUILD_DIR}" && pwd)

# The layers whose objects the module is linked from, and what each may use
# besides itself. "rfc" is the library's API (the C operations of rfc/rfc.h,
# whichever library defines them); rfclib's other symbols are rfclib's own.
# "types" is the field types' table, a header that defines no symbol of its own.
layers="module client server objects cal sal rfclib wire"
allowed() {
  case "$1" in
    module) echo "rfc cal types handlers" ;;
    client) echo "module cal rfc types" ;;
    server) echo "module cal sal rfc types" ;;
    objects) echo "module cal sal rfc types" ;;
    cal) echo "rfc types" ;;
    sal) echo "rfc cal types" ;;
    rfclib) echo "rfc wire types" ;;
    wire) echo "types" ;;
  esac
}

objects_of() {  # the non-PIC or PIC objects of one layer, whichever libtool made
  find "$tree/$1" -name '*.o' 2>/dev/null | sort
}

# Prints a line per use that crosses an arrow in the objects under $tree;
# sets faults to their number.
check_tree() {
local tree=$1


# Which layer defines each global symbol: strong definitions only (T, D, B, R);
# inline functions and templates (W, V, u) are defined in every object that
# uses them and belong to no layer. A layer's names carry its prefix, and a name
# with cal's prefix stays cal's where the host defines it (the layer's
# allocator, which the module maps onto the request's). The function table that
# the module entry holds names the handlers of the functions its stub declares
# (zif_); the object API's classes and their methods (zim_) are objects' own.
: > "$tmp/owners"
found=0
for layer in $layers; do
  objs=$(objects_of "$layer")
  [ -n "$objs" ] || continue
  found=1
  # shellcheck disable=SC2086
  nm --defined-only -g $objs 2>/dev/null | awk -v l="$layer" 'NF == 3 && $2 ~ /^[TDBR]$/ {
    name = $3
    if (l == "rfclib" && name ~ /^(Rfc|It)[A-Z]/) print name, "rfc"
    else if (name ~ /^_Z[0-9]+(__)?cal_/) print name, "cal"
    else if (l != "module" && name ~ /^_Z[0-9]+zif_/) print name, "handlers"
    else print name, l
  }' >> "$tmp/owners"
done
[ "$found" -eq 1 ] || { echo "links: no objects under $tree: build the module first"; return 1; }
sort -u -o "$tmp/owners" "$tmp/owners"

faults=0
for layer in $layers; do
  may=" $layer $(allowed "$layer") "
  for obj in $(objects_of "$layer"); do
    # Symbols this object needs and another layer defines.
    nm --undefined-only "$obj" 2>/dev/null | awk '{ print $NF }' | sort -u > "$tmp/needs"
    while read -r sym owner; do
      [[ "$may" == *" $owner "* ]] && continue
      shown=$(echo "$sym" | c++filt)
      echo "links: ${obj#"$tree"/} uses $shown of $owner/ (the arrows of $layer/ allow: $(allowed "$layer"))"
      faults=$((faults + 1))
    done < <(join "$tmp/needs" "$tmp/owners")
  done
done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check_tree "$build" || { echo "links: 0 passed, 1 failed"; exit 1; }
real_faults=$faults

# The check itself: a layer's object that calls into another it may not use
# (objects/ into rfclib's own, behind the library's API) must be found, and a
# use its arrows allow must not.
fixture=$tmp/fixture
mkdir -p "$fixture/objects" "$fixture/rfclib" "$fixture/cal"
echo 'namespace rfclib { void set_last_ok(const char *) {} } extern "C" int RfcPing() { return 0; }' > "$tmp/lib.cpp"
echo 'void __cal_free() {}' > "$tmp/cal.cpp"
echo 'namespace rfclib { void set_last_ok(const char *); } extern "C" int RfcPing(); void __cal_free();
      void use() { rfclib::set_last_ok(nullptr); RfcPing(); __cal_free(); }' > "$tmp/use.cpp"
if c++ -c "$tmp/lib.cpp" -o "$fixture/rfclib/lib.o" && c++ -c "$tmp/cal.cpp" -o "$fixture/cal/cal.o" &&
  c++ -c "$tmp/use.cpp" -o "$fixture/objects/use.o"; then
  shown=$(check_tree "$fixture")
  self_faults=$(echo "$shown" | grep -c 'uses' || true)
  if [ "$self_faults" -ne 1 ] || ! echo "$shown" | grep -qF 'objects/use.o uses rfclib::set_last_ok(char const*) of rfclib/'; then
    echo "links: the check did not find exactly the forbidden use in its fixture:"
    echo "$shown"
    real_faults=$((real_faults + 1))
  fi
else
  echo "links: the fixture could not be compiled"
  real_faults=$((real_faults + 1))
fi
faults=$real_faults

if [ "$faults" -eq 0 ]; then
  echo "links: 1 passed, 0 failed"
else
  echo "links: 0 passed, 1 failed ($faults uses cross an arrow)"
  exit 1
fi
