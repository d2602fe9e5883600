"""Finding and loading librehabcmg."""

import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import rehabcmg
from rehabcmg import _library
from _support import PACKAGE_PARENT, REPOSITORY

PACKAGE = PACKAGE_PARENT / "rehabcmg"


class Lookup(unittest.TestCase):
    def test_candidates_in_order(self):
        asked = []

        def find_library(name):
            asked.append(name)
            return "librehabcmg.so.7"

        package = Path("/opt/site/rehabcmg")
        found = list(_library.candidates({"REHABCMG_LIBRARY": "/x/librehabcmg.so"}, package,
                                         find_library))
        self.assertEqual(found, [
            ("/x/librehabcmg.so", "REHABCMG_LIBRARY"),
            (str(package / "librehabcmg.so.0"), "package folder"),
            (str(package / "librehabcmg.so"), "package folder"),
            ("librehabcmg.so.0", "system library path"),
            ("librehabcmg.so.7", "ctypes.util.find_library"),
        ])
        self.assertEqual(asked, ["rehabcmg"])
        # Without the variable (or with it empty) the package folder comes first;
        # find_library adds nothing when it names the SONAME already.
        for environ in ({}, {"REHABCMG_LIBRARY": ""}):
            with self.subTest(environ=environ):
                found = list(_library.candidates(environ, package, lambda name: "librehabcmg.so.0"))
                self.assertEqual([origin for _, origin in found],
                                 ["package folder", "package folder", "system library path"])

    def test_a_bare_file_name_is_a_path_in_the_current_folder(self):
        package = Path("/opt/site/rehabcmg")
        for configured, expected in (
            ("librehabcmg.so", os.path.join(os.curdir, "librehabcmg.so")),
            ("build/librehabcmg.so", "build/librehabcmg.so"),
            ("./librehabcmg.so.0", "./librehabcmg.so.0"),
        ):
            with self.subTest(configured):
                found = next(_library.candidates({"REHABCMG_LIBRARY": configured}, package,
                                                 lambda name: None))
                self.assertEqual(found, (expected, "REHABCMG_LIBRARY"))

    def test_the_first_loadable_location_wins_and_later_ones_are_not_asked(self):
        if "REHABCMG_LIBRARY" not in os.environ:
            self.skipTest("REHABCMG_LIBRARY is not set")
        asked = []
        environ = {"REHABCMG_LIBRARY": os.environ["REHABCMG_LIBRARY"]}
        library, path = _library.load_first(_library.candidates(
            environ, Path(tempfile.gettempdir()), lambda name: asked.append(name)))
        self.assertEqual(path, environ["REHABCMG_LIBRARY"])
        self.assertEqual(asked, [])
        self.assertEqual(library.rehabcmg_version(), rehabcmg.release_version().encode())

    def test_error_lists_every_location_tried(self):
        with tempfile.TemporaryDirectory() as folder:
            not_a_library = Path(folder) / "librehabcmg.so.0"
            not_a_library.write_text("not a shared library")
            locations = [
                (str(Path(folder) / "missing" / "librehabcmg.so"), "REHABCMG_LIBRARY"),
                (str(not_a_library), "package folder"),
                ("librehabcmg-no-such-name.so.0", "system library path"),
            ]
            libc = ctypes.util.find_library("c")
            if libc:  # loads, but is not the grouper
                locations.append((libc, "ctypes.util.find_library"))
            with self.assertRaises(_library.LibraryNotFoundError) as caught:
                _library.load_first(locations)
        error = caught.exception
        self.assertIsInstance(error, OSError)
        message = str(error)
        self.assertEqual(len(error.attempts), len(locations))
        for (path, origin), (where, why) in zip(locations, error.attempts):
            with self.subTest(origin):
                self.assertIn(f"{path} ({origin})", message)
                self.assertEqual(where, f"{path} ({origin})")
                self.assertTrue(why)
        self.assertIn("no such file", message)
        self.assertIn("REHABCMG_LIBRARY", message.splitlines()[-1])
        if libc:
            self.assertIn("does not export CMG_400", message)

    def test_a_missing_dependency_is_named_as_such(self):
        # A library that is there but needs one that is not (as the wheel's
        # library once needed libtinyxml2.so.9): the error shows the loader's
        # own message and says that a library it needs is missing, not that
        # the library should be put somewhere.
        compiler = shutil.which("cc") or shutil.which("gcc")
        if compiler is None:
            self.skipTest("no C compiler to build the libraries")
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            (folder / "needed.c").write_text("int rehabcmg_test_needed(void) { return 1; }\n")
            (folder / "grouper.c").write_text(
                "int rehabcmg_test_needed(void);\n"
                "int CMG_400(void) { return rehabcmg_test_needed(); }\n")
            needed = folder / "librehabcmg-test-needed.so.1"
            library = folder / "package" / "librehabcmg.so.0"
            library.parent.mkdir()
            subprocess.run([compiler, "-shared", "-fPIC", "-o", str(needed),
                            f"-Wl,-soname,{needed.name}", str(folder / "needed.c")], check=True)
            subprocess.run([compiler, "-shared", "-fPIC", "-o", str(library),
                            str(folder / "grouper.c"), str(needed)], check=True)
            needed.unlink()
            locations = [(str(library), "package folder"),
                         ("librehabcmg-no-such-name.so.0", "system library path")]
            with self.assertRaises(_library.LibraryNotFoundError) as caught:
                _library.load_first(locations)
        error = caught.exception
        message = str(error)
        loader_says = error.attempts[0][1]
        self.assertTrue(loader_says.startswith(f"{needed.name}: "), loader_says)
        self.assertEqual(error.unloadable_dependencies,
                         [(str(library), "package folder", loader_says)])
        hint = message.splitlines()[-1]
        self.assertIn(f"{library} (package folder) is there, but a library it needs could not "
                      "be loaded", hint)
        self.assertIn(f"the loader says: {loader_says}", hint)
        self.assertIn(f"ldd {library}", hint)
        self.assertNotIn("package folder, or install", message)
        # A file the loader refuses for itself, or a name it does not find, is
        # no missing dependency.
        self.assertFalse(_library.names_another_file(
            "/x/librehabcmg.so.0", "/x/librehabcmg.so.0: invalid ELF header"))
        self.assertFalse(_library.names_another_file(
            "librehabcmg.so.0",
            "librehabcmg.so.0: cannot open shared object file: No such file or directory"))
        self.assertTrue(_library.names_another_file(
            "/x/librehabcmg.so.0",
            "libtinyxml2.so.9: cannot open shared object file: No such file or directory"))

    def test_release_version_is_the_repository_version(self):
        # VERSION states the release once: CMake builds it into the library,
        # and the package's build backend gives it to the wheel.
        declared = (REPOSITORY / "VERSION").read_text(encoding="ascii").split()[0]
        self.assertRegex(declared, r"^\d+\.\d+\.\d+$")
        self.assertEqual(rehabcmg.release_version(), declared)


class InAFreshProcess(unittest.TestCase):
    """The package copied elsewhere, imported by a new interpreter."""

    def run_python(self, package_parent: Path, environ: dict, code: str):
        env = {key: value for key, value in os.environ.items()
               if key not in ("REHABCMG_LIBRARY", "PYTHONPATH")}
        env.update(environ, PYTHONPATH=str(package_parent), PYTHONDONTWRITEBYTECODE="1")
        return subprocess.run([sys.executable, "-c", code], env=env, cwd=package_parent,
                              capture_output=True, text=True, timeout=60)

    def copy_package(self, folder: str) -> Path:
        target = Path(folder) / "rehabcmg"
        shutil.copytree(PACKAGE, target, ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
        return target

    def test_nothing_found(self):
        with tempfile.TemporaryDirectory() as folder:
            package = self.copy_package(folder)
            missing = str(Path(folder) / "nowhere" / "librehabcmg.so")
            run = self.run_python(Path(folder), {"REHABCMG_LIBRARY": missing}, (
                "import rehabcmg\n"
                "try:\n"
                "    rehabcmg.group('')\n"
                "except rehabcmg.LibraryNotFoundError as error:\n"
                "    raise SystemExit(str(error))\n"
                "print('loaded', rehabcmg.library_path())\n"))
        if run.returncode == 0:
            self.skipTest("librehabcmg is on the system library path: " + run.stdout.strip())
        self.assertTrue(run.stderr.startswith("librehabcmg could not be loaded"), run.stderr)
        for tried in (f"{missing} (REHABCMG_LIBRARY): no such file",
                      f"{package / 'librehabcmg.so.0'} (package folder): no such file",
                      f"{package / 'librehabcmg.so'} (package folder): no such file",
                      "librehabcmg.so.0 (system library path): "):
            with self.subTest(tried):
                self.assertIn(tried, run.stderr)

    def test_library_beside_the_package(self):
        if "REHABCMG_LIBRARY" not in os.environ:
            self.skipTest("REHABCMG_LIBRARY is not set")
        with tempfile.TemporaryDirectory() as folder:
            package = self.copy_package(folder)
            shutil.copy(os.environ["REHABCMG_LIBRARY"], package / "librehabcmg.so.0")
            record = (REPOSITORY / "examples" / "assessments.txt").read_text().splitlines()[0]
            run = self.run_python(
                Path(folder), {},
                f"import rehabcmg\nprint(rehabcmg.library_path())\n"
                f"print(rehabcmg.group({record!r}).result)")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [str(package / "librehabcmg.so.0"), "B0102"])

    def test_library_named_by_a_bare_file_name(self):
        if "REHABCMG_LIBRARY" not in os.environ:
            self.skipTest("REHABCMG_LIBRARY is not set")
        code = ("import rehabcmg\n"
                "try:\n"
                "    print(rehabcmg.group('').return_code, rehabcmg.library_path())\n"
                "except rehabcmg.LibraryNotFoundError as error:\n"
                "    raise SystemExit(str(error))\n")
        with tempfile.TemporaryDirectory() as folder:
            self.copy_package(folder)
            shutil.copy(os.environ["REHABCMG_LIBRARY"], Path(folder) / "librehabcmg-copy.so")
            found = self.run_python(Path(folder), {"REHABCMG_LIBRARY": "librehabcmg-copy.so"},
                                    code)
            missing = self.run_python(Path(folder), {"REHABCMG_LIBRARY": "librehabcmg-none.so"},
                                      code)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.split(), ["1", "./librehabcmg-copy.so"])
        self.assertIn("./librehabcmg-none.so (REHABCMG_LIBRARY): no such file", missing.stderr)

    def test_importing_does_not_load_the_library(self):
        with tempfile.TemporaryDirectory() as folder:
            self.copy_package(folder)
            run = self.run_python(Path(folder), {"REHABCMG_LIBRARY": "/nowhere/librehabcmg.so"},
                                  "import rehabcmg\nprint(rehabcmg.Grouping.__name__)")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), "Grouping")


if __name__ == "__main__":
    unittest.main()
