"""The build backend of the rehabcmg Python package (PEP 517).

A wheel carries the package's modules and the library they load,
librehabcmg.so.0, built with CMake from the repository this folder belongs to
(its parent, or the source tree named by REHABCMG_SOURCE_DIR), so that an
installed package needs nothing else. The backend needs no package of its own:
pip's isolated build has nothing to download, which keeps `pip install ./python`
working without a package index. The version is the repository's VERSION file,
the one CMake reads.

The library needs only the C and C++ runtimes: TinyXML-2, which Debian ships
only as a shared library, is compiled into it from Debian's source package
(cmake -DREHABCMG_TINYXML2_SOURCE). scripts/tinyxml2_source.sh fetches that
source once, with apt-get source, into a cache folder (build-tinyxml2-source/
in the source tree), which needs access to the Debian archive the first time.
The wheel carries TinyXML-2's licence as rehabcmg/licenses/tinyxml2.txt and in
its .dist-info/licenses/, which METADATA names (License-File).

Settings, through the environment:
  REHABCMG_SOURCE_DIR        the source tree to build the library from
  REHABCMG_BUILD_JOBS        parallel jobs of the library's build (default: all cores)
  REHABCMG_TINYXML2_SOURCE   the folder of TinyXML-2's source: used as it is when
                             it holds tinyxml2.cpp and tinyxml2.h, else Debian's
                             source is fetched into it (default:
                             build-tinyxml2-source/ in the source tree)
"""

from __future__ import annotations

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import tomllib
import zipfile
from pathlib import Path

PROJECT = Path(__file__).resolve().parent.parent  # the python/ folder
PACKAGE = "rehabcmg"
SONAME = "librehabcmg.so.0"
# TinyXML-2's licence, in the package beside the library that holds its code,
# and as the wheel's licence file (PEP 639: .dist-info/licenses/, License-File).
TINYXML2_LICENSE = f"{PACKAGE}/licenses/tinyxml2.txt"
TINYXML2_LICENSE_FILE = "tinyxml2.txt"


def _source_dir() -> Path:
    source = Path(os.environ.get("REHABCMG_SOURCE_DIR") or PROJECT.parent).resolve()
    if not (source / "CMakeLists.txt").is_file() or not (source / "VERSION").is_file():
        raise RuntimeError(
            f"{source} is not the rehabcmg source tree (no CMakeLists.txt and VERSION there): "
            "build the package from python/ inside the repository, or set REHABCMG_SOURCE_DIR")
    return source


def _project() -> dict:
    with open(PROJECT / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _version() -> str:
    return (_source_dir() / "VERSION").read_text(encoding="ascii").split()[0]


def _name_version() -> str:
    return f"{PACKAGE}-{_version()}"


def _tag() -> str:
    # The modules are pure Python and the library speaks C to ctypes, so any
    # Python 3 runs the wheel; the library makes it one platform's.
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"py3-none-{platform}"


def _metadata() -> str:
    project = _project()
    lines = [
        # 2.4: the version that defines License-File.
        "Metadata-Version: 2.4",
        f"Name: {project['name']}",
        f"Version: {_version()}",
        f"Summary: {project.get('description', '')}",
    ]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    lines += [f"License-File: {TINYXML2_LICENSE_FILE}",
              "Description-Content-Type: text/plain"]
    description = (
        f"The library in this package, {PACKAGE}/{SONAME}, contains TinyXML-2, compiled in "
        "from Debian's source package tinyxml2; TinyXML-2 is under the zlib licence, which "
        f"is in {TINYXML2_LICENSE} and .dist-info/licenses/{TINYXML2_LICENSE_FILE}.")
    return "\n".join(lines) + "\n\n" + description + "\n"


def _wheel_file() -> str:
    return ("Wheel-Version: 1.0\nGenerator: rehabcmg_build\nRoot-Is-Purelib: false\n"
            f"Tag: {_tag()}\n")


def _tinyxml2_source() -> Path:
    """The folder of TinyXML-2's source, fetched first when it does not hold it."""
    source = _source_dir()
    folder = Path(os.environ.get("REHABCMG_TINYXML2_SOURCE")
                  or source / "build-tinyxml2-source").resolve()
    fetch = ["bash", str(source / "scripts" / "tinyxml2_source.sh"), str(folder)]
    # The script does nothing when the folder holds the source already.
    result = subprocess.run(fetch, stdout=sys.stderr, stderr=sys.stderr)
    if result.returncode != 0:
        raise RuntimeError(
            f"fetching TinyXML-2's source into {folder} failed ({' '.join(fetch)} exited with "
            f"{result.returncode}): it needs apt-get, dpkg-dev and access to the Debian archive. "
            "Or set REHABCMG_TINYXML2_SOURCE to a folder holding TinyXML-2's source "
            "(tinyxml2.cpp, tinyxml2.h and LICENSE.txt or debian/copyright).")
    return folder


def _tinyxml2_license(folder: Path) -> bytes:
    """TinyXML-2's licence as the wheel carries it: what was compiled in, from
    which source, then its LICENSE.txt and Debian's copyright file."""
    license_txt, copyright_file = folder / "LICENSE.txt", folder / "debian" / "copyright"
    if not license_txt.is_file() and not copyright_file.is_file():
        raise RuntimeError(f"TinyXML-2's source in {folder} has neither LICENSE.txt nor "
                           "debian/copyright: the wheel must carry its licence")
    header = (folder / "tinyxml2.h").read_text(encoding="utf-8", errors="replace")
    parts = [re.search(rf"TIXML2_{part}_VERSION\s*=\s*(\d+)", header) for part in
             ("MAJOR", "MINOR", "PATCH")]
    version = ".".join(p.group(1) for p in parts) if all(parts) else "(version unknown)"
    text = [f"TinyXML-2 {version} is compiled into {PACKAGE}/{SONAME} of this package.", ""]
    changelog = folder / "debian" / "changelog"
    if changelog.is_file():
        first = changelog.read_text(encoding="utf-8", errors="replace").partition("\n")[0]
        debian = re.match(r"(\S+) \(([^)]+)\)", first)
        text.append("It was built from Debian's source package "
                    + (f"{debian.group(1)} {debian.group(2)}" if debian else "tinyxml2")
                    + ", of upstream https://github.com/leethomason/tinyxml2.")
        series = folder / "debian" / "patches" / "series"
        patches = [line.strip() for line in series.read_text().splitlines()
                   if line.strip() and not line.startswith("#")] if series.is_file() else []
        if patches:
            text.append("Debian's patches, applied to that source (altered source): "
                        + ", ".join(patches) + ".")
    else:
        text.append(f"It was built from the source in {folder.name}/.")
    text.append("TinyXML-2 is under the zlib licence, whose text follows.")
    for title, path in (("LICENSE.txt", license_txt), ("debian/copyright", copyright_file)):
        if path.is_file():
            text += ["", f"==== {title} ====", "",
                     path.read_text(encoding="utf-8", errors="replace").rstrip("\n")]
    return ("\n".join(text) + "\n").encode("utf-8")


def _build_library(work: Path, tinyxml2: Path) -> Path:
    """Builds librehabcmg in `work`, with TinyXML-2 compiled in from the source
    in `tinyxml2`, and returns the path of the library file."""
    source = _source_dir()
    jobs = os.environ.get("REHABCMG_BUILD_JOBS") or str(os.cpu_count() or 1)
    configure = ["cmake", "-S", str(source), "-B", str(work), "-DCMAKE_BUILD_TYPE=Release",
                 "-DREHABCMG_BUILD_TESTS=OFF", "-DREHABCMG_BUILD_BENCHMARKS=OFF",
                 f"-DREHABCMG_TINYXML2_SOURCE={tinyxml2}"]
    build = ["cmake", "--build", str(work), "--target", "rehabcmg", "-j", jobs]
    for command in (configure, build):
        # The build's own output goes to standard error, which pip shows with -v.
        result = subprocess.run(command, stdout=sys.stderr, stderr=sys.stderr)
        if result.returncode != 0:
            raise RuntimeError(f"building librehabcmg failed: {' '.join(command)} exited with "
                               f"{result.returncode}")
    library = work / "src" / SONAME
    if not library.exists():
        raise RuntimeError(f"the library's build left no {library}")
    return library.resolve()


def _modules():
    """The package's files: its modules, without caches or library copies."""
    for path in sorted((PROJECT / PACKAGE).rglob("*")):
        if path.is_dir() or "__pycache__" in path.parts or path.name.startswith("librehabcmg"):
            continue
        yield path, f"{PACKAGE}/{path.relative_to(PROJECT / PACKAGE).as_posix()}"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_dist_info(directory: Path) -> str:
    dist_info = f"{_name_version()}.dist-info"
    (directory / dist_info).mkdir(parents=True, exist_ok=True)
    (directory / dist_info / "METADATA").write_text(_metadata(), encoding="utf-8")
    (directory / dist_info / "WHEEL").write_text(_wheel_file(), encoding="utf-8")
    return dist_info


# PEP 517 hooks -------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _write_dist_info(Path(metadata_directory))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    wheel_name = f"{_name_version()}-{_tag()}.whl"
    dist_info = f"{_name_version()}.dist-info"
    with tempfile.TemporaryDirectory(prefix="rehabcmg-wheel-") as work:
        tinyxml2 = _tinyxml2_source()
        tinyxml2_license = _tinyxml2_license(tinyxml2)
        library = _build_library(Path(work) / "build", tinyxml2)
        files = [(name, path.read_bytes()) for path, name in _modules()]
        files.append((f"{PACKAGE}/{SONAME}", library.read_bytes()))
        files.append((TINYXML2_LICENSE, tinyxml2_license))
        files.append((f"{dist_info}/licenses/{TINYXML2_LICENSE_FILE}", tinyxml2_license))
        files.append((f"{dist_info}/METADATA", _metadata().encode()))
        files.append((f"{dist_info}/WHEEL", _wheel_file().encode()))
        record = [_record_line(name, data) for name, data in files] + [f"{dist_info}/RECORD,,"]
        files.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode()))
        target = Path(wheel_directory) / wheel_name
        partial = target.with_suffix(".partial")
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as wheel:
            for name, data in files:
                info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                # Modules are read-only files, the library a program the loader maps.
                mode = 0o755 if name.endswith(SONAME) else 0o644
                info.external_attr = (0o100000 | mode) << 16
                wheel.writestr(info, data)
        os.replace(partial, target)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    raise RuntimeError(
        "rehabcmg has no source distribution of the Python package alone: its wheel carries "
        "the library, built from the whole repository. Build a wheel from python/ inside the "
        "repository (python3 -m build --wheel --no-isolation python).")
