"""The README's Python example, as it stands there, run from the top of the
source tree on the shipped sample: it must show rows, not an empty frame."""
import os
import re
import subprocess
import sys

from conftest import SAMPLE

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(SAMPLE)))


def readme_example():
    """The first Python block of the README's "From Python" section."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.search(r"^```python\n(.*?)^```$", section, flags=re.MULTILINE | re.DOTALL).group(1)


def test_the_readme_example_shows_rows_of_the_sample():
    code = readme_example()
    assert "samples/sample.rec" in code
    run = subprocess.run([sys.executable, "-c", code], cwd=SOURCE, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True)
    assert run.returncode == 0, run.stdout
    lines = run.stdout.splitlines()
    # The head: five rows of the sample's first records.
    assert sum(1 for line in lines if re.match(r"^[0-4] +2009-07-03 14:05:(09|1[0-3]) ", line)) == 5
    assert "60 rows from 14:06:00 to 14:06:59" in lines
    # The minutes of the time-indexed frame, each with values.
    minutes = [line for line in lines if re.match(r"^2009-07-03 14:0[5-8]:00 +-?\d", line)]
    assert len(minutes) == 4, run.stdout
