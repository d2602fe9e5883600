#!/usr/bin/env bash
# Checks what the R package (r/) asks of the library: the release it belongs
# to, or later. Run by CTest as r_configure; needs only sh and pkg-config (no
# R), and removes its temporary files however it ends.
#
#   1. r/DESCRIPTION's Version is the release of VERSION: r/configure takes the
#      oldest library it accepts from there (scripts/r_check.sh writes VERSION
#      into the package it builds; an install from the repository reads r/).
#   2. Every library function that the package's C code (r/src/*.c, *.h)
#      calls is declared by the public header of this release, so that the
#      release, as minimum, has them all.
#   3. r/configure, run against a fake rehabcmg.pc, refuses a library older
#      than the release (0.1.0 among them), saying which it found and what it
#      needs, and accepts the release and a later one, writing src/Makevars.
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "r_configure_test: $*" >&2; exit 1; }
command -v pkg-config > /dev/null || fail "pkg-config is needed (Debian package pkg-config)"

release="$(head -n 1 "$repository/VERSION")"
echo "== r/DESCRIPTION states the release $release"
version="$(sed -n 's/^Version:[[:space:]]*//p' "$repository/r/DESCRIPTION")"
[ "$version" = "$release" ] ||
  fail "r/DESCRIPTION's Version is ${version:-missing}, the release in VERSION $release: r/configure would accept a library of $version"

echo "== the library functions r/src/*.c call are in this release's header"
header="$repository/include/rehabcmg/rehabcmg.h"
# The glue's comments are left out; its own functions are named rcmg_*.
called="$(cat "$repository"/r/src/*.c "$repository"/r/src/*.h | sed -e 's://.*$::' | tr '\n' ' ' | sed -e 's:/\*[^*]*\*\+\([^/*][^*]*\*\+\)*/::g' |
  grep -o '\b\(CMG_400[A-Z_]*\|rehabcmg_[a-z0-9_]*\)[[:space:]]*(' | tr -d '( ' | sort -u)"
[ -n "$called" ] || fail "found no library call in r/src/"
for function in $called; do
  grep -Eq "^REHABCMG_EXPORT[^(;]*[ *]$function\(" "$header" ||
    fail "r/src/ calls $function, which include/rehabcmg/rehabcmg.h does not declare"
done
echo "$(echo $called)"

# A copy of the package, and a fake installed library announcing `version`.
configure_with() {
  local version="$1"
  rm -rf "$work/pkgconfig" "$work/prefix" "$work/package"
  mkdir -p "$work/pkgconfig" "$work/prefix/lib" "$work/prefix/include"
  cat > "$work/pkgconfig/rehabcmg.pc" <<PC
prefix=$work/prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: rehabcmg
Description: a fake rehabcmg of release $version, for r_configure_test
Version: $version
Libs: -L\${libdir} -lrehabcmg
Cflags: -I\${includedir}
PC
  cp -R "$repository/r" "$work/package"
  rm -f "$work/package/src/Makevars"
  # Only the fake library is seen, not one installed on the system.
  (cd "$work/package" && PKG_CONFIG_PATH="$work/pkgconfig" PKG_CONFIG_LIBDIR="$work/pkgconfig" \
     sh ./configure) > "$work/out" 2>&1
}

for older in 0.1.0 "$(echo "$release" | awk -F. '{ if ($3 > 0) print $1 "." $2 "." $3 - 1; else if ($2 > 0) print $1 "." $2 - 1 ".99"; }')"; do
  [ -n "$older" ] || continue
  echo "== configure refuses a library $older"
  if configure_with "$older"; then
    cat "$work/out"
    fail "configure accepted rehabcmg $older; the package calls functions of $release"
  fi
  cat "$work/out"
  grep -Fq "the rehabcmg library found is $older ($work/pkgconfig/rehabcmg.pc), older than $release" "$work/out" ||
    fail "configure's message does not say which library it found and that it needs $release"
  grep -Fq "needs $release or later" "$work/out" || fail "configure's message does not say it needs $release or later"
  [ ! -e "$work/package/src/Makevars" ] || fail "configure wrote src/Makevars for rehabcmg $older"
done

for accepted in "$release" "$(echo "$release" | awk -F. '{ print $1 "." $2 + 1 ".0" }')"; do
  echo "== configure accepts a library $accepted"
  configure_with "$accepted" || { cat "$work/out"; fail "configure refused rehabcmg $accepted"; }
  cat "$work/out"
  grep -Fq -- "-L$work/prefix/lib -lrehabcmg" "$work/package/src/Makevars" ||
    fail "src/Makevars does not link the library of rehabcmg.pc"
done
