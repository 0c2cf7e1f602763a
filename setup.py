"""pip's build of the Python package recconvert; its metadata is in
pyproject.toml.

The package is built by CMake, as every other build of it is: the target
recconvert_python of a build configured with RECCONVERT_PYTHON_ONLY (the
decoder and the package, none of the programs) assembles the extension and the
pure-Python modules in <build>/python/recconvert, and that folder is the
package in the wheel. So the extension has the sources and compile options of
python/CMakeLists.txt, and the list of the package's files is the one there.

pip builds in the source tree: everything setuptools and CMake write goes to a
temporary folder instead, removed when the build ends.
"""
import atexit
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = pathlib.Path(__file__).resolve().parent
SCRATCH_DIR = tempfile.mkdtemp(prefix="recconvert-setup-")
atexit.register(shutil.rmtree, SCRATCH_DIR, ignore_errors=True)


def project_version():
    """The version that project() in the top-level CMakeLists.txt sets."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*recconvert\s+VERSION\s+([0-9.]+)\b", text, re.MULTILINE)
    if not found:
        sys.exit("setup.py: no project(recconvert VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the package with CMake for the interpreter that runs the build
    (a virtualenv's too) and puts the assembled folder where the extension goes."""

    def build_extension(self, ext):
        if self.inplace:
            raise SystemExit("setup.py: the package is built by CMake into its build folder; "
                             "editable installs are not supported")
        cmake_dir = pathlib.Path(self.build_temp, "cmake").resolve()
        configure = ["cmake", "-S", str(SOURCE_DIR), "-B", str(cmake_dir),
                     "-DCMAKE_BUILD_TYPE=Release", "-DRECCONVERT_PYTHON_ONLY=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        build = ["cmake", "--build", str(cmake_dir), "--target", "recconvert_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)
        package_dir = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        shutil.copytree(cmake_dir / "python" / "recconvert", package_dir, dirs_exist_ok=True,
                        ignore=shutil.ignore_patterns("__pycache__"))


setup(
    version=project_version(),
    # The package's files come with the extension, from the CMake build: none
    # for setuptools to find or copy itself.
    packages=[],
    ext_modules=[Extension("recconvert._recconvert", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": os.path.join(SCRATCH_DIR, "build")},
             "egg_info": {"egg_base": SCRATCH_DIR}},
)
