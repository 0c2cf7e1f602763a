import io
import numpy as np
import recconvert
import recconvert.dask

frame = recconvert.read_frame("a.rec", columns=["timestamp", "ch0"], dtype=np.float32,
                              start=np.datetime64("2009-07-03"), nrows=10)
arrays = recconvert.read_arrays(io.BytesIO(b""), end="2009-07-03")
for block in recconvert.iter_blocks("a.rec", 1000):
    pass
header = recconvert.read_header("memory://a.rec", storage_options={})
records: int = header["records"]
version: str = recconvert.__version__
dd_frame = recconvert.dask.read_rec(["a.rec"], include_path_column=True)
try:
    recconvert.read_frame(3)
except recconvert.RecorderFileError as error:
    print(error.filename)
