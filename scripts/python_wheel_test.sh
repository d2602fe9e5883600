#!/usr/bin/env bash
# Builds the Python package's wheel (which carries librehabcmg, built from this
# tree), installs it into a fresh virtual environment, and runs the package's
# tests there, against the library inside the installed package: with no
# REHABCMG_LIBRARY and no PYTHONPATH, from a folder outside the repository.
# The environment sees Debian's packages (numpy, pandas, Dask) for the tests
# that need them. Run by CTest as python_wheel; temporary files are removed
# however it ends.
set -euo pipefail
repository="$(cd "$(dirname "$0")/.." && pwd)"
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
