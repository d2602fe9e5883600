#!/usr/bin/env bash
# Builds the Python package's wheel (which carries librehabcmg, built from this
# tree), installs it into a fresh virtual environment, and runs the package's
# tests there, against the library inside the installed package: with no
# REHABCMG_LIBRARY and no PYTHONPATH, from a folder outside the repository.
# The environment sees Debian's packages (numpy, pandas, Dask) for the tests
# that need them. Run by CTest as python_wheel; temporary files are removed
# however it ends.
#
# Before installing, it checks the library the wheel carries: it needs only
# the C and C++ runtimes (its NEEDED entries, and what ldd resolves), exports
# exactly the functions of the public header and no TinyXML-2 symbol, which is
# compiled into it; and the wheel carries TinyXML-2's licence, named in its
# METADATA. The build fetches TinyXML-2's source from the Debian archive the
# first time (scripts/tinyxml2_source.sh, into build-tinyxml2-source/, or the
# folder REHABCMG_TINYXML2_SOURCE names).
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
fail() { echo "python_wheel_test: $*" >&2; exit 1; }
# Run by CTest, it installs nothing: it says what is missing.
"$repository/scripts/deps.sh" --check python || fail "missing Debian packages: run scripts/deps.sh python"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Outside the repository, whose build/ folder would pass for the build module.
cd "$work"
unset REHABCMG_LIBRARY PYTHONPATH

echo "== wheel"
/usr/bin/python3 -m build --wheel --no-isolation --outdir "$work/dist" "$repository/python" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
wheel="$(ls "$work"/dist/rehabcmg-*.whl)"
echo "built $(basename "$wheel")"
/usr/bin/python3 - "$wheel" <<'PY'
import sys, zipfile
if "rehabcmg/librehabcmg.so.0" not in zipfile.ZipFile(sys.argv[1]).namelist():
    sys.exit("the wheel holds no rehabcmg/librehabcmg.so.0")
PY

echo "== the wheel's library needs only the C and C++ runtimes"
mkdir "$work/unpacked"
/usr/bin/python3 -m zipfile -e "$wheel" "$work/unpacked"
library="$work/unpacked/rehabcmg/librehabcmg.so.0"
# The C library, the maths library, the C++ library and its support library;
# the loader and the kernel's vDSO, which ldd shows too.
runtime() {
  case "$1" in
    libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1) return 0 ;;
    ld-linux*.so.* | */ld-linux*.so.* | linux-vdso.so.* | linux-gate.so.*) return 0 ;;
    *) return 1 ;;
  esac
}
needed="$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
[ -n "$needed" ] || fail "readelf lists no NEEDED entry of the wheel's library"
for name in $needed; do
  runtime "$name" || fail "the wheel's librehabcmg.so.0 needs $name, which the wheel neither carries nor states (NEEDED: $(echo $needed))"
done
echo "NEEDED: $(echo $needed)"
resolved="$(ldd "$library")" || fail "ldd failed on the wheel's library"
while read -r name _; do
  [ -n "$name" ] || continue
  runtime "$name" || fail "ldd of the wheel's librehabcmg.so.0 lists $name:"$'\n'"$resolved"
done <<< "$resolved"
if grep -q "not found" <<< "$resolved"; then
  fail "ldd does not find every library:"$'\n'"$resolved"
fi
echo "ldd: $(awk '{print $1}' <<< "$resolved" | tr '\n' ' ')"

echo "== its exports: the public header's functions, no TinyXML-2 symbol"
exported="$(nm -D --defined-only "$library")"
if grep -i tinyxml2 <<< "$exported"; then
  fail "the wheel's library exports the TinyXML-2 symbols above"
fi
cmake -DLIBRARY="$library" -DHEADER="$repository/include/rehabcmg/rehabcmg.h" -DNM=nm \
  -P "$repository/tests/check_exports.cmake"

echo "== TinyXML-2's licence in the wheel, named in METADATA"
/usr/bin/python3 - "$wheel" <<'PY'
import sys, zipfile
wheel = zipfile.ZipFile(sys.argv[1])
names = wheel.namelist()
dist_info = next(n.split("/")[0] for n in names if n.endswith(".dist-info/METADATA"))
licenses = ["rehabcmg/licenses/tinyxml2.txt", f"{dist_info}/licenses/tinyxml2.txt"]
for name in licenses:
    if name not in names:
        sys.exit(f"the wheel holds no {name}")
    text = wheel.read(name).decode()
    # The zlib licence's own words, and what was compiled in.
    for words in ("TinyXML-2", "This software is provided 'as-is', without any express or implied",
                  "3. This notice may not be removed or altered from any source"):
        if words not in text:
            sys.exit(f"{name} does not say {words!r}")
metadata = wheel.read(f"{dist_info}/METADATA").decode()
if "License-File: tinyxml2.txt" not in metadata.splitlines():
    sys.exit("METADATA names no License-File: tinyxml2.txt")
record = wheel.read(f"{dist_info}/RECORD").decode()
for name in licenses:
    if not any(line.startswith(name + ",") for line in record.splitlines()):
        sys.exit(f"RECORD does not list {name}")
print(f"{', '.join(licenses)}; METADATA: License-File: tinyxml2.txt")
PY

echo "== fresh virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-deps "$wheel"
"$work/venv/bin/python" - "$work/venv" <<'PY'
import sys
from pathlib import Path
import rehabcmg
venv = Path(sys.argv[1]).resolve()
package, library = Path(rehabcmg.__file__).resolve(), Path(rehabcmg.library_path()).resolve()
for what, path in (("package", package), ("library", library)):
    if venv not in path.parents:
        sys.exit(f"the {what} was loaded from {path}, not from the environment")
print(f"package and library from the environment: {library.name}, release {rehabcmg.release_version()}")
PY

echo "== the package's tests, against the installed package"
"$work/venv/bin/python" -m unittest discover -s "$repository/python/tests" -t "$repository/python/tests"

echo "== the installed package on a machine without TinyXML-2"
# The shared libtinyxml2 is hidden from the loader, whited out by an overlay of
# its folder in a mount namespace of this test's own, which nothing else sees;
# the installed package then groups a record and an XML document (TinyXML-2's
# code). Needs root and overlay mounts; skipped, saying so, without them.
record="$(head -n 1 "$repository/examples/assessments.txt")"
tinyxml2_folders=()
while read -r folder; do
  [ -n "$folder" ] && tinyxml2_folders+=("$folder")
done < <(ldconfig -p | sed -n 's/^[[:space:]]*libtinyxml2\.so[^ ]* .*=> //p' |
         while read -r file; do dirname "$(readlink -f "$file")"; done | sort -u)
cat > "$work/without_tinyxml2.sh" <<'SH'
# Run in a mount namespace of its own: work, python, example XML, folders...
set -u
work="$1" python="$2" xml="$3"; shift 3
for folder in "$@"; do
  layer="$(mktemp -d "$work/overlay.XXXXXX")" && mkdir "$layer/upper" "$layer/work" || exit 1
  for file in "$folder"/libtinyxml2.so*; do
    mknod "$layer/upper/${file##*/}" c 0 0 || exit 77
  done
  mount -t overlay overlay -o "lowerdir=$folder,upperdir=$layer/upper,workdir=$layer/work" \
    "$folder" 2>/dev/null || exit 77
  if ls "$folder" | grep -q '^libtinyxml2'; then
    echo "libtinyxml2 is still in $folder" >&2
    exit 1
  fi
done
echo "libtinyxml2 hidden from the loader in: ${*:-(it is not installed)}"
"$python" - "$xml" <<'PY'
import os, sys
import rehabcmg
record = os.environ["REHABCMG_TEST_RECORD"]
grouped = (rehabcmg.group(record).result, rehabcmg.group_xml_file(sys.argv[1]).result)
print(f"grouped a record and an XML document: {grouped[0]}, {grouped[1]}")
if grouped != ("B0102", "B0102"):
    sys.exit(f"expected B0102 twice, got {grouped}")
PY
SH
status=0
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2> /dev/null; then
  status=77
else
  REHABCMG_TEST_RECORD="$record" unshare --mount --propagation private \
    bash "$work/without_tinyxml2.sh" "$work" "$work/venv/bin/python" \
    "$repository/examples/assessment.xml" ${tinyxml2_folders[@]+"${tinyxml2_folders[@]}"} || status=$?
fi
case "$status" in
  0) ;;
  77) echo "skipped: hiding libtinyxml2 needs root, unshare and overlay mounts" ;;
  *) fail "the installed package does not group without TinyXML-2 on the machine" ;;
esac
