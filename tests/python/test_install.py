"""The package as it is installed: by `cmake --install` of the component
"python3-recconvert" (as the Debian package is), and by pip into a virtualenv
over Debian's packages. Each installation holds the package's files, its
extension and its metadata, reads from where it was installed, and tells the
project's version as recconvert.__version__ and to importlib.metadata."""
import email.parser
import json
import os
import pathlib
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

import pytest
from packaging.requirements import Requirement

from conftest import SAMPLE

BUILD = os.environ["BUILD"]
VERSION = os.environ["PROJECT_VERSION"]  # project()'s, as CMake read it
SOURCE = pathlib.Path(__file__).resolve().parents[2]
VERSIONED = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"
EXTENSION = "_recconvert" + sysconfig.get_config_var("EXT_SUFFIX")
DIST_INFO = f"recconvert-{VERSION}.dist-info"
# The metadata cmake --install puts beside the package.
BUILT_METADATA = pathlib.Path(BUILD, "python", DIST_INFO, "METADATA")
# The venv's commands see the installed package alone, not the build tree's.
WITHOUT_BUILD_TREE = {name: value for name, value in os.environ.items() if name != "PYTHONPATH"}

# Run by the interpreter of an installation: where the package is imported
# from, what it reads of the sample, and its version as it and its metadata
# (which must be the one beside it) tell it.
READ_SAMPLE = """
import importlib.metadata, json, os, sys
import recconvert
distribution = importlib.metadata.distribution("recconvert")
print(json.dumps({
    "package": os.path.dirname(recconvert.__file__),
    "rows": len(recconvert.read_frame(sys.argv[1])),
    "version": recconvert.__version__,
    "metadata_version": importlib.metadata.version("recconvert"),
    "metadata_beside": str(distribution.locate_file("recconvert")),
}))
"""


def package_files():
    """The files of an installed package folder: each file of the source's
    python/recconvert (a template *.in as the module it becomes) and the
    extension, built for this interpreter."""
    names = os.listdir(SOURCE / "python" / "recconvert")
    return {name.removesuffix(".in") for name in names if name != "__pycache__"} | {EXTENSION}


def metadata_fields(text):
    """What two writers of the package's metadata must agree on, the
    requirements compared as requirements rather than as spelled."""
    message = email.parser.HeaderParser().parsestr(text)
    return {
        "Name": message["Name"],
        "Version": message["Version"],
        "Summary": message["Summary"],
        "License": message["License"],
        "Requires-Python": message["Requires-Python"],
        "Provides-Extra": sorted(message.get_all("Provides-Extra", [])),
        "Requires-Dist": sorted(str(Requirement(line)) for line in message.get_all("Requires-Dist", [])),
    }


def read_sample(python, env):
    run = subprocess.run([str(python), "-c", READ_SAMPLE, SAMPLE],
                         check=True, stdout=subprocess.PIPE, text=True, env=env)
    return json.loads(run.stdout)


def run_quietly(command, **options):
    """Runs a build or install step, its output shown only when it fails."""
    run = subprocess.run([str(part) for part in command], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, **options)
    if run.returncode != 0:
        pytest.fail(f"{' '.join(map(str, command))} failed:\n{run.stdout}")
    return run.stdout


@pytest.mark.parametrize("prefix, packages", [
    ("/usr", "lib/python3/dist-packages"),  # Debian's own place, as a package installs it
    ("/usr/local", VERSIONED),              # on Debian's sys.path too
    ("/opt/recorder", VERSIONED),
])
def test_cmake_install_puts_package_and_metadata_in_place(tmp_path, prefix, packages):
    # DESTDIR stages the installation under tmp_path, as packaging does.
    subprocess.run(["cmake", "--install", BUILD, "--component", "python3-recconvert",
                    "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL, env={**os.environ, "DESTDIR": str(tmp_path)})
    site = os.path.join(str(tmp_path) + prefix, packages)
    assert sorted(os.listdir(site)) == sorted(["recconvert", DIST_INFO])
    assert set(os.listdir(os.path.join(site, "recconvert"))) == package_files()
    # No RECORD: pip may not uninstall or replace what cmake (or dpkg) installed.
    dist_info = os.path.join(site, DIST_INFO)
    assert set(os.listdir(dist_info)) == {"METADATA", "INSTALLER", "top_level.txt"}
    with open(os.path.join(dist_info, "INSTALLER")) as installer:
        assert installer.read() == "cmake\n"
    with open(os.path.join(dist_info, "METADATA")) as metadata:
        fields = metadata_fields(metadata.read())
    assert (fields["Name"], fields["Version"]) == ("recconvert", VERSION)
    if prefix == "/usr":
        assert os.path.join("/usr", packages) in sys.path
    # Only the installed copy on the path, not the build tree's.
    found = read_sample(sys.executable, {**os.environ, "PYTHONPATH": site})
    assert found == {"package": os.path.join(site, "recconvert"), "rows": 200, "version": VERSION,
                     "metadata_version": VERSION,
                     "metadata_beside": os.path.join(site, "recconvert")}


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A virtualenv over Debian's packages, as the README makes one; its bin/."""
    root = tmp_path_factory.mktemp("venv")
    run_quietly([sys.executable, "-m", "venv", "--system-site-packages", root])
    return root / "bin"


# What a build that writes into the source tree leaves there: setuptools'
# build folders, *.egg-info and source distribution folder, CMake's files.
LEFTOVER_PATTERNS = ["build/lib.*", "build/temp.*", "build/bdist.*", "dist", "*.egg-info",
                     "python/*.egg-info", "recconvert-*", "CMakeCache.txt", "CMakeFiles",
                     "python/recconvert/*.so", "python/recconvert/_version.py"]


@pytest.fixture
def source_tree_kept():
    """Fails the test if its builds leave anything in the source tree (which
    others build and commit in at the same time: only the known leftovers are
    looked for)."""
    def leftovers():
        return {path for pattern in LEFTOVER_PATTERNS for path in SOURCE.glob(pattern)}
    before = leftovers()
    yield
    assert leftovers() - before == set()


def test_pip_installs_the_source_tree_into_a_venv(venv, source_tree_kept):
    # The extras too, so that their requirements are met by Debian's packages.
    run_quietly([venv / "pip", "install", "--no-cache-dir", "--no-build-isolation", "--no-index",
                 f"{SOURCE}[dask,fsspec]"], env=WITHOUT_BUILD_TREE)
    found = read_sample(venv / "python", WITHOUT_BUILD_TREE)
    assert found["package"].startswith(str(venv.parent) + os.sep)
    assert found == {"package": found["package"], "rows": 200, "version": VERSION,
                     "metadata_version": VERSION, "metadata_beside": found["package"]}


def test_pip_wheel_of_the_source_distribution(venv, tmp_path, source_tree_kept):
    # As `python -m build` does: the source distribution first, the wheel from it.
    sdist = run_quietly([venv / "python", "-c",
                         "import sys; from setuptools import build_meta; "
                         "print(build_meta.build_sdist(sys.argv[1]))", tmp_path / "sdist"],
                        cwd=SOURCE, env=WITHOUT_BUILD_TREE).split()[-1]
    assert sdist == f"recconvert-{VERSION}.tar.gz"
    with tarfile.open(tmp_path / "sdist" / sdist) as archive:
        archive.extractall(tmp_path / "unpacked")
    run_quietly([venv / "pip", "wheel", "--no-cache-dir", "--no-build-isolation", "--no-index",
                 "--no-deps", "--wheel-dir", tmp_path / "wheels",
                 tmp_path / "unpacked" / f"recconvert-{VERSION}"], env=WITHOUT_BUILD_TREE)

    # For this interpreter's version and platform alone, as its extension is.
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    wheel = f"recconvert-{VERSION}-{python}-{python}-{platform}.whl"
    assert os.listdir(tmp_path / "wheels") == [wheel]
    with zipfile.ZipFile(tmp_path / "wheels" / wheel) as archive:
        names = archive.namelist()
        assert {name.removeprefix("recconvert/") for name in names
                if name.startswith("recconvert/")} == package_files()
        assert {name.removeprefix(DIST_INFO + "/") for name in names
                if name.startswith(DIST_INFO + "/")} == {"METADATA", "WHEEL", "RECORD", "top_level.txt",
                                                         "LICENSE"}
        assert len(names) == len(package_files()) + 5
        assert "Root-Is-Purelib: false" in archive.read(f"{DIST_INFO}/WHEEL").decode().splitlines()
        version_module = {}
        exec(archive.read("recconvert/_version.py"), version_module)
        assert version_module["__version__"] == VERSION
        # The metadata pip installs says what cmake --install's does.
        fields = metadata_fields(archive.read(f"{DIST_INFO}/METADATA").decode())
    assert fields["Version"] == VERSION
    assert fields == metadata_fields(BUILT_METADATA.read_text())
