"""`cmake --install` of the component "python": the package lands where
Debian's python3 looks for it under the prefix, and works from there."""
import os
import subprocess
import sys

import pytest

from conftest import SAMPLE

BUILD = os.environ["BUILD"]
VERSIONED = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"


@pytest.mark.parametrize("prefix, packages", [
    ("/usr", "lib/python3/dist-packages"),  # Debian's own place, as a package installs it
    ("/usr/local", VERSIONED),              # on Debian's sys.path too
    ("/opt/recorder", VERSIONED),
])
def test_installed_package_imports_and_reads(tmp_path, prefix, packages):
    # DESTDIR stages the installation under tmp_path, as packaging does.
    subprocess.run(["cmake", "--install", BUILD, "--component", "python", "--prefix", prefix],
                   check=True, stdout=subprocess.DEVNULL, env={**os.environ, "DESTDIR": str(tmp_path)})
    site = os.path.join(str(tmp_path) + prefix, packages)
    init, extension, dask = sorted(os.listdir(os.path.join(site, "recconvert")))
    assert (init, dask) == ("__init__.py", "dask.py")
    assert extension.startswith("_recconvert.") and extension.endswith(".so")
    if prefix == "/usr":
        assert os.path.join("/usr", packages) in sys.path
    # Only the installed copy on the path, not the build tree's.
    run = subprocess.run([sys.executable, "-c",
                          "import sys, recconvert; f = recconvert.read_frame(sys.argv[1]); "
                          "print(recconvert.__file__, len(f))", SAMPLE],
                         check=True, stdout=subprocess.PIPE, text=True,
                         env={**os.environ, "PYTHONPATH": site})
    where, rows = run.stdout.split()
    assert where.startswith(site) and rows == "200"
