"""recconvert.read_frame against the two ways a user reads recorder files into
pandas without it, and read_frame's peak memory against the frame it returns.

For a generated file of 2,000,000 records (random and realistic data), in
interleaved rounds (each round runs every reader once, so that a busy spell
on a shared machine falls on all of them alike):

  read_frame   recconvert.read_frame(FILE)
  read_csv     pandas.read_csv of `rec2txt --format csv` of the same file, as
               the README shows it (parse_dates=["timestamp"]); the conversion
               itself is not timed
  numpy        numpy_decoder.read_rec below: numpy.fromfile with the record
               layout and pandas.to_datetime for the timestamps
  float32      read_frame(FILE, dtype="float32")
  2 columns    read_frame(FILE, columns=["timestamp", "ch0"])
  open file    read_frame(open(FILE, "rb")): the bytes read by Python first

Then the peak memory of read_frame, float32 and 2 columns, each in a fresh
process: the growth of the peak resident set over the read, against the
frame's own size.

Targets (medians): read_frame at least 50 times faster than read_csv; peak
memory at most 1.5 times the frame's size. Exits 1 when one is missed.

usage: PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py
       [--records N] [--rounds N] [--build DIR]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import recconvert

MIN_CSV_SPEEDUP = 50
MAX_MEMORY_RATIO = 1.5
BUSY_LOAD = 1.0  # a load average above this at the start: the machine is not quiet


def numpy_decoder(path):
    """What a user writes with numpy and pandas alone: the record layout as a
    structured dtype, samples without value as NaN, pandas.to_datetime for
    the clock (invalid dates become NaT)."""
    record = np.dtype([("samples", ">i2", 10), ("hour", "u1"), ("minute", "u1"),
                       ("second", "u1"), ("spare", "u1"), ("year", "u1"), ("month", "u1"),
                       ("day", "u1"), ("spare2", "u1")])
    size = os.path.getsize(path)
    count = max(size - 12, 0) // record.itemsize
    data = np.fromfile(path, dtype=record, count=count, offset=12)
    samples = data["samples"]
    values = np.where((samples.view(">u2") >> 8) == 0x80, np.nan, samples / 10)
    frame = pd.DataFrame(values, columns=[f"ch{i}" for i in range(10)])
    clock = pd.DataFrame({"year": data["year"].astype(int) + 1792, "month": data["month"],
                          "day": data["day"], "hour": data["hour"], "minute": data["minute"],
                          "second": data["second"]})
    frame.insert(0, "timestamp", pd.to_datetime(clock, errors="coerce"))
    return frame


# Run in a fresh process: the resident set before read_frame and its peak
# after (VmRSS and VmHWM), so that the imports' own peak does not hide the read's.
MEMORY_CHILD = """
import json, sys
import pandas, recconvert
options = json.loads(sys.argv[2])
def kib(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))
before = kib("VmRSS")
frame = recconvert.read_frame(sys.argv[1], **options)
print(json.dumps({"grew": (kib("VmHWM") - before) * 1024,
                  "frame": int(frame.memory_usage(index=True).sum())}))
"""


TWO_COLUMNS = ("timestamp", "ch0")
# read_frame's options of each variant; "open file" passes an open file.
VARIANTS = {"float32": {"dtype": "float32"}, "2 columns": {"columns": list(TWO_COLUMNS)},
            "open file": {}}


def read_variant(name, path):
    if name == "open file":
        with open(path, "rb") as f:
            return recconvert.read_frame(f)
    return recconvert.read_frame(path, **VARIANTS[name])


def peak_memory(path, options):
    child = subprocess.run([sys.executable, "-c", MEMORY_CHILD, path, json.dumps(options)],
                           check=True, stdout=subprocess.PIPE, text=True)
    return json.loads(child.stdout)


def timed(read, path):
    began = time.perf_counter()
    frame = read(path)
    took = time.perf_counter() - began
    return took, len(frame)


def bench_kind(kind, records, rounds, build, workdir):
    rec = os.path.join(workdir, f"{kind}.rec")
    csv = os.path.join(workdir, f"{kind}.csv")
    subprocess.run([os.path.join(build, "tools/recgen"), "-n", str(records), "--kind", kind, rec],
                   check=True)
    subprocess.run([os.path.join(build, "rec2txt/rec2txt"), "-q", "-f", "--format", "csv", "-o",
                    csv, rec], check=True)

    readers = {
        "read_frame": recconvert.read_frame,
        "read_csv": lambda _: pd.read_csv(csv, parse_dates=["timestamp"]),
        "numpy": numpy_decoder,
    }

    # The three read the same (read_csv's default parser may round a decimal
    # one unit in the last place differently, so its values are compared to
    # 1e-12). The user's decoder differs in its timestamps only: to_datetime
    # rolls an hour of 24 or a minute of 60 over where the CSV has no moment.
    ours, theirs, user = (read(rec) for read in readers.values())
    pd.testing.assert_frame_equal(read_variant("float32", rec), ours.astype(
        {c: "float32" for c in recconvert.CHANNELS}), check_exact=True)
    pd.testing.assert_frame_equal(read_variant("2 columns", rec), ours[list(TWO_COLUMNS)],
                                  check_exact=True)
    pd.testing.assert_frame_equal(read_variant("open file", rec), ours, check_exact=True)
    pd.testing.assert_frame_equal(ours, theirs, rtol=1e-12)
    pd.testing.assert_frame_equal(ours.iloc[:, 1:], user.iloc[:, 1:], check_exact=True)
    del ours, theirs, user

    times = {name: [] for name in [*readers, *VARIANTS]}
    for _ in range(rounds):
        for name, read in readers.items():
            took, rows = timed(read, rec)
            assert rows == records
            times[name].append(took)
        for name in VARIANTS:
            took, rows = timed(lambda path: read_variant(name, path), rec)
            assert rows == records
            times[name].append(took)

    memory = {name: peak_memory(rec, VARIANTS.get(name, {}))
              for name in ["read_frame", "float32", "2 columns"]}
    os.remove(rec)
    os.remove(csv)
    return times, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--records", type=int, default=2_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default="build/release")
    options = parser.parse_args()

    failures = []
    load_before = os.getloadavg()[0]
    print(f"load average {load_before:.2f} at the start")
    if load_before > BUSY_LOAD:
        print(f"warning: load average {load_before:.2f}; other work running now makes the "
              "timings noisy", file=sys.stderr)
    print(f"{options.records} records, medians of {options.rounds} interleaved rounds "
          f"(fastest in brackets); pandas {pd.__version__}, numpy {np.__version__}")
    with tempfile.TemporaryDirectory(dir=os.environ.get("BENCH_OUT")) as workdir:
        for kind in ("realistic", "random"):
            times, memory = bench_kind(kind, options.records, options.rounds, options.build,
                                       workdir)
            median = {name: statistics.median(t) for name, t in times.items()}
            fastest = {name: min(t) for name, t in times.items()}
            csv_speedup = median["read_csv"] / median["read_frame"]
            numpy_speedup = median["numpy"] / median["read_frame"]
            memory_ratio = memory["read_frame"]["grew"] / memory["read_frame"]["frame"]
            print(f"{kind}:")
            for name in times:
                print(f"  {name:<10} {median[name]:8.3f} s  ({fastest[name]:.3f} s)")
            print(f"  read_csv / read_frame  {csv_speedup:6.1f}x   (target at least {MIN_CSV_SPEEDUP}x)")
            print(f"  numpy / read_frame     {numpy_speedup:6.1f}x")
            for name, used in memory.items():
                print(f"  peak memory of {name:<10} {used['grew'] / 2**20:4.0f} MiB for a frame "
                      f"of {used['frame'] / 2**20:4.0f} MiB: {used['grew'] / used['frame']:.2f}x")
            print(f"  read_frame's peak / frame  {memory_ratio:.2f}x (target at most "
                  f"{MAX_MEMORY_RATIO}x)")
            if csv_speedup < MIN_CSV_SPEEDUP:
                failures.append(f"{kind}: read_frame only {csv_speedup:.1f}x faster than read_csv")
            if memory_ratio > MAX_MEMORY_RATIO:
                failures.append(f"{kind}: peak memory {memory_ratio:.2f}x the frame's size")
    # This script keeps one core busy, so about 1 of the load at the end is its own.
    print(f"load average {os.getloadavg()[0]:.2f} at the end")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
