"""A recorder file over 4 GiB (sparse, so it costs no disk) read whole with
iter_blocks in fixed memory: record counts and places past 2^32 bytes right,
and the process's peak memory bounded by a block, not by the file."""
import json
import os
import subprocess
import sys
import textwrap

from conftest import record

SIZE = (1 << 32) + (1 << 29) + 5  # 4.5 GiB and a partial record
RECORDS = (SIZE - 12) // 28
BLOCK = 1 << 18                   # rows per frame: 22 MiB of frame
# Marked records: the first, the last, and those around the 4 GiB boundary.
MARKED = [0, (1 << 32) // 28 - 1, (1 << 32) // 28, RECORDS - 1]

# Run in a process of its own, so that its peak memory is the reading's alone.
CHILD = textwrap.dedent("""
    import json, resource, sys
    import recconvert

    def peak_mib():
        return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

    path, block = sys.argv[1], int(sys.argv[2])
    before = peak_mib()
    rows, valid = 0, []
    for frame in recconvert.iter_blocks(path, records=block):
        assert frame.index[0] == rows and len(frame) <= block
        rows += len(frame)
        real = frame[frame["timestamp"].notna()]
        valid += [[int(i), str(t), float(c)] for i, t, c in zip(real.index, real["timestamp"], real["ch0"])]
    print(json.dumps({"rows": rows, "valid": valid, "grew_mib": peak_mib() - before}))
""")


def test_file_over_4_gib_is_read_in_blocks_in_bounded_memory(tmp_path):
    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else str(tmp_path)
    path = os.path.join(base, f"recconvert-sparse-{os.getpid()}.rec")
    try:
        with open(path, "wb") as f:
            f.truncate(SIZE)
            for i, index in enumerate(MARKED):
                f.seek(12 + index * 28)
                f.write(record([i + 1] * 10, clock=(2009, 7, 3, 14, 5, i)))
        run = subprocess.run([sys.executable, "-c", CHILD, path, str(BLOCK)], check=True,
                             stdout=subprocess.PIPE, text=True, timeout=300)
    finally:
        os.remove(path)
    result = json.loads(run.stdout)
    assert result["rows"] == RECORDS
    # The holes are records of zeros: month 0, so no timestamp.
    assert result["valid"] == [[index, f"2009-07-03 14:05:0{i}", (i + 1) / 10]
                               for i, index in enumerate(MARKED)]
    # About two blocks' frames and the read buffer; the whole file would be 14 GiB of frames.
    assert result["grew_mib"] < 100, f"peak memory grew by {result['grew_mib']:.0f} MiB"
