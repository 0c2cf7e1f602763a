import io
from typing import Any, Dict

import numpy as np
import numpy.typing as npt
import pandas as pd

import recconvert
import recconvert.dask

frame = recconvert.read_frame("a.rec", columns=["timestamp", "ch0"], dtype=np.float32,
                              start=np.datetime64("2009-07-03"), nrows=10)
indexed: pd.DataFrame = recconvert.read_frame("a.rec", index_col="timestamp", usecols=["ch0"],
                                              dtype={"ch0": "float32"}, invalid_times="drop")
hourly = indexed.resample("1H").mean()
arrays: Dict[str, npt.NDArray[Any]] = recconvert.read_arrays(io.BytesIO(b""), end="2009-07-03")
mean = float(arrays["ch0"].mean())
for block in recconvert.iter_blocks("a.rec", 1000):
    pass
with recconvert.iter_blocks("a.rec", chunksize=1000, index_col="timestamp") as blocks:
    first: pd.DataFrame = blocks.get_chunk()
    rest = [len(block) for block in blocks]
with recconvert.Reader("a.rec") as reader:
    timestamps, channels = reader.read(100)
header = recconvert.read_header("memory://a.rec", storage_options={})
records: int = header["records"]
version: str = recconvert.__version__
dd_frame = recconvert.dask.read_rec(["a.rec"], include_path_column=True)
by_time = recconvert.dask.read_rec("*.rec", index_col="timestamp", blocksize="64MB")
try:
    recconvert.read_frame(3)
except recconvert.RecorderFileError as error:
    print(error.filename)
