"""The package's type hints as a user's type checker sees them: mypy --strict
passes on a script that uses every public call, and finds the mistakes a user
may make."""
import os
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
# What pandas 1.5 lacks for mypy: its DataFrame (python/stubs).
PANDAS_STUBS = os.path.join(HERE, os.pardir, os.pardir, "python", "stubs")

# A call with a mistake, and a word of what mypy must say about it.
MISTAKES = [
    ('recconvert.read_frame("a.rec", nrows="10")', "nrows"),
    ('recconvert.iter_blocks("a.rec", records=1.5)', "records"),
    ('recconvert.read_header(["a.rec"])', "read_header"),
    ('recconvert.read_frame(b"a.rec")', "bytes"),  # data, not a path: io.BytesIO
    ('recconvert.read_frame("a.rec", dtype=3.5)', "dtype"),
    ('recconvert.dask.read_rec("*.rec", plan_on_cluster="yes")', "plan_on_cluster"),
    ('version: int = recconvert.__version__', "assignment"),
    # What the readers return, used wrongly: caught only where their types are named.
    ('rows: int = recconvert.read_frame("a.rec")', "DataFrame"),
    ('recconvert.read_arrays("a.rec")["ch0"].decode()', "decode"),
    ('[b.attrs + 1 for b in recconvert.iter_blocks("a.rec")]', "Dict[Hashable, Any]"),
    ('recconvert.read_frame("a.rec", index_col=0)', "index_col"),
    ('recconvert.iter_blocks("a.rec", chunksize="1000")', "chunksize"),
    ('recconvert.dask.read_rec("*.rec", blocksize=1.5)', "blocksize"),
    ('recconvert.Reader("a.rec").close(1)', "close"),
]

# What mypy must reveal of each reader's result.
REVEALED = [
    ('recconvert.read_frame("a.rec")', "pandas.DataFrame"),
    ('recconvert.read_frame("a.rec", index_col="timestamp")', "pandas.DataFrame"),
    ('recconvert.read_arrays("a.rec")["ch0"]', "numpy.ndarray"),
    ('recconvert.iter_blocks("a.rec")', "recconvert.BlockReader"),
    ('next(recconvert.iter_blocks("a.rec"))', "pandas.DataFrame"),
    ('[b for b in recconvert.iter_blocks("a.rec")][0]', "pandas.DataFrame"),
    ('recconvert.read_records("a.rec", 0, 10)', "pandas.DataFrame"),
    ('recconvert.Reader("a.rec").read(10)[1]', "numpy.ndarray"),
    ('recconvert.dask.read_rec("*.rec")', "dask.dataframe.core.DataFrame"),
]


@pytest.fixture(scope="module")
def cache(tmp_path_factory):
    """One cache for both runs: mypy then reads pandas, numpy and dask once."""
    return tmp_path_factory.mktemp("mypy-cache")


def mypy(cache, script):
    # The package as built, found through MYPYPATH as an installed package is
    # found through site-packages; every error in it is reported too.
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-color-output",
                           "--cache-dir", str(cache), script],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          env={**os.environ,
                               "MYPYPATH": os.pathsep.join([os.environ["PYTHONPATH"],
                                                            PANDAS_STUBS])})


def test_mypy_strict_accepts_a_user_script(cache):
    run = mypy(cache, os.path.join(HERE, "typed_user_script.py"))
    assert run.returncode == 0, run.stdout


def test_mypy_finds_a_users_mistakes(cache, tmp_path):
    script = tmp_path / "mistakes.py"
    script.write_text("import recconvert\nimport recconvert.dask\n" +
                      "".join(call + "\n" for call, _ in MISTAKES))
    run = mypy(cache, str(script))
    errors = {}
    for line in run.stdout.splitlines():
        if line.startswith(str(script) + ":") and ": error:" in line:
            errors.setdefault(int(line.split(":")[1]) - 3, []).append(line)
    for number, (call, word) in enumerate(MISTAKES):
        assert any(word in line for line in errors.get(number, [])), (call, run.stdout)
    assert run.returncode == 1 and set(errors) == set(range(len(MISTAKES))), run.stdout


def test_mypy_reveals_the_types_of_what_the_readers_return(cache, tmp_path):
    script = tmp_path / "revealed.py"
    script.write_text("import recconvert\nimport recconvert.dask\n" +
                      "".join(f"reveal_type({call})\n" for call, _ in REVEALED))
    run = mypy(cache, str(script))
    revealed = {}
    for line in run.stdout.splitlines():
        if line.startswith(str(script) + ":") and "Revealed type is" in line:
            revealed[int(line.split(":")[1]) - 3] = line.split("Revealed type is ")[1]
    for number, (call, expected) in enumerate(REVEALED):
        assert expected in revealed.get(number, ""), (call, run.stdout)
    assert run.returncode == 0, run.stdout


def public_functions():
    import inspect

    import recconvert
    import recconvert.dask

    functions = [getattr(recconvert, name) for name in recconvert.__all__
                 if inspect.isfunction(getattr(recconvert, name))]
    return functions + [recconvert.dask.read_rec]


@pytest.mark.parametrize("function", public_functions(), ids=lambda f: f.__name__)
def test_every_public_function_documents_each_parameter_its_result_and_its_errors(function):
    import inspect
    import re

    doc = inspect.getdoc(function)
    sections = re.findall(r"^(\w+)\n-+$", doc, flags=re.MULTILINE)
    assert sections[0] == "Parameters" and "Raises" in sections
    assert "Returns" in sections or "Yields" in sections
    documented = set()
    for line in re.findall(r"^(\w[\w, ]*) : ", doc, flags=re.MULTILINE):
        documented.update(name.strip() for name in line.split(","))
    assert set(inspect.signature(function).parameters) <= documented
