"""rec2txt's CSV and TSV as pandas reads them, with no option beyond the
documented ones: the columns, their types, empty cells as NaN and the
timestamps as datetimes. The values are checked against the fixed-column text
of the same file.

usage: pandas_check.py REC2TXT SAMPLE.rec
"""
import math
import os
import re
import subprocess
import sys
import tempfile

import pandas as pd

REC2TXT, SAMPLE = sys.argv[1], sys.argv[2]
CHANNELS = [f"ch{i}" for i in range(10)]
MONTHS = ["   ", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
          "Dec"]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def convert(workdir, name, *options):
    output = os.path.join(workdir, name)
    subprocess.run([REC2TXT, "-q", "-f", "-o", output, *options, SAMPLE], check=True)
    return output


def record(samples, hour, minute, second, year, month, day):
    data = b""
    for s in samples:
        data += bytes([0x80, 0x11]) if s is None else (s & 0xFFFF).to_bytes(2, "big")
    return data + bytes([hour, minute, second, 0, year - 1792, month, day, 0])


def text_rows(path):
    """Channel values and clock fields of each line of the fixed-column text."""
    rows = []
    with open(path, "rb") as f:
        lines = f.read().decode("ascii").split("\r\n")[1:-1]
    pattern = re.compile(r"((?: +-?\d+\.\d){10})  ([ \d]\d+):([ \d]\d+):([ \d]\d+)"
                         r"  (\d{4})-(.{3})-([ \d]\d+)")
    for line in lines:
        match = pattern.fullmatch(line)
        values = [float(v) for v in match.group(1).split()]
        hour, minute, second, year, day = (int(match.group(i)) for i in (2, 3, 4, 5, 7))
        rows.append((values, (year, MONTHS.index(match.group(6)), day, hour, minute, second)))
    return rows


def check_against_text(frame, rows, what):
    check(list(frame.columns) == ["timestamp"] + CHANNELS, f"{what}: columns {list(frame.columns)}")
    check(len(frame) == len(rows), f"{what}: {len(frame)} rows, text has {len(rows)}")
    for column in CHANNELS:
        check(frame[column].dtype == "float64", f"{what}: {column} is {frame[column].dtype}")
    for i, (values, clock) in enumerate(rows):
        for c, value in enumerate(values):
            cell = frame.iloc[i, 1 + c]
            # The text prints a sample without value as 0.0; the table leaves it empty.
            ok = value == 0.0 if math.isnan(cell) else round(cell, 1) == value
            check(ok, f"{what}: row {i} ch{c} is {cell}, text says {value}")
        stamp = frame["timestamp"].iloc[i]
        check(stamp == pd.Timestamp(*clock), f"{what}: row {i} timestamp {stamp}, text {clock}")


def main():
    with tempfile.TemporaryDirectory() as workdir:
        rows = text_rows(convert(workdir, "sample.txt"))
        check(any(v == 0.0 for values, _ in rows for v in values), "sample has no 0.0 to test")

        plain = pd.read_csv(convert(workdir, "plain.csv", "--format", "csv"),
                            parse_dates=["timestamp"])
        check_against_text(plain, rows, "csv")
        check(plain["timestamp"].dtype == "datetime64[ns]", f"timestamp is {plain['timestamp'].dtype}")
        check(plain[CHANNELS].isna().to_numpy().sum() > 0, "sample has no sample without value")

        meta = pd.read_csv(convert(workdir, "meta.csv", "--format", "csv", "--meta"),
                           parse_dates=["timestamp"], comment="#")
        check(meta.equals(plain), "--meta read with comment='#' differs")
        skipped = pd.read_csv(os.path.join(workdir, "meta.csv"), parse_dates=["timestamp"],
                              skiprows=1)
        check(skipped.equals(plain), "--meta read with skiprows=1 differs")

        comma = pd.read_csv(convert(workdir, "comma.csv", "--format", "csv", "--decimal-comma"),
                            parse_dates=["timestamp"], sep=";", decimal=",")
        check(comma.equals(plain), "--decimal-comma read with sep=';', decimal=',' differs")

        tsv = pd.read_csv(convert(workdir, "plain.tsv", "--format", "tsv"),
                          parse_dates=["timestamp"], sep="\t")
        check(tsv.equals(plain), "tsv read with sep='\\t' differs")

        marked = pd.read_csv(convert(workdir, "marked.csv", "--format", "csv", "--missing",
                                     "-9999"), parse_dates=["timestamp"], na_values=[-9999])
        check(marked.equals(plain), "--missing -9999 read with na_values=[-9999] differs")

        split = pd.read_csv(convert(workdir, "split.csv", "--format", "csv", "--time", "split"))
        fields = ["year", "month", "day", "hour", "minute", "second"]
        check(list(split.columns) == fields + CHANNELS, f"split: columns {list(split.columns)}")
        for field in fields:
            check(split[field].dtype == "int64", f"split: {field} is {split[field].dtype}")
        check([tuple(r) for r in split[fields].itertuples(index=False)] == [c for _, c in rows],
              "split: the clock fields differ from the text's")

        # Records whose fields are no real date: an empty timestamp reads as NaT.
        odd = os.path.join(workdir, "odd.rec")
        with open(odd, "wb") as f:
            f.write(bytes(12))
            f.write(record([123, -45, None] + [0] * 7, 14, 5, 9, 2009, 7, 3))
            f.write(record([1] * 10, 0, 0, 0, 2009, 2, 29))
            f.write(record([2] * 10, 24, 0, 0, 2009, 7, 3))
        odd_csv = os.path.join(workdir, "odd.csv")
        subprocess.run([REC2TXT, "-q", "-f", "--format", "csv", "-o", odd_csv, odd], check=True)
        frame = pd.read_csv(odd_csv, parse_dates=["timestamp"])
        check(frame["timestamp"].dtype == "datetime64[ns]", f"odd: {frame['timestamp'].dtype}")
        check(frame["timestamp"].isna().tolist() == [False, True, True], "odd: NaT pattern")
        check(frame["ch0"].tolist() == [12.3, 0.1, 0.2], f"odd: ch0 {frame['ch0'].tolist()}")
        check(math.isnan(frame["ch2"][0]), "odd: the sample without value is not NaN")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("pandas", pd.__version__, "reads every layout as documented")


main()
