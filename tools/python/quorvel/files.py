"""What quorvel-batch writes, read into NumPy: a run's snapshots and a sweep's summary."""

import csv
import json
import os

import numpy as np

SNAPSHOT_ARRAYS = ("t", "a", "b", "c", "p")


class Snapshots:
    """A run's state over time, from a snapshot folder (quorvel-batch --snapshots DIR).

    t: (rows,) s; a, b, c, p: (rows, cells), memory-mapped from the files, not read into memory;
    x: (cells,), each cell's position from the gel surface, m;
    record: run.json as a dict, the run's parameters and how it ended.
    Also readable as snapshots["p"].
    """

    def __init__(self, arrays, x, record):
        for name, array in arrays.items():
            setattr(self, name, array)
        self.x = x
        self.record = record

    def __getitem__(self, name):
        if name not in SNAPSHOT_ARRAYS + ("x", "record"):
            raise KeyError(name)
        return getattr(self, name)

    def __repr__(self):
        return "<quorvel.Snapshots %d rows of %d cells, %g s>" % (len(self.t), len(self.x),
                                                                   self.t[-1] if len(self.t) else 0.0)


def load_snapshots(folder):
    """The snapshots in `folder`, each array memory-mapped (numpy.load(mmap_mode="r")).

    A folder written before x.npy existed gets x from its run.json's grid.
    Raises ValueError naming the file whose shape does not fit the others, that
    holds other than little-endian float64 as quorvel-batch writes, or whose times
    do not rise.
    """
    folder = os.fspath(folder)
    with open(os.path.join(folder, "run.json"), encoding="utf-8") as file:
        record = json.load(file)
    arrays = {name: np.load(os.path.join(folder, name + ".npy"), mmap_mode="r") for name in SNAPSHOT_ARRAYS}
    x_path = os.path.join(folder, "x.npy")
    if os.path.exists(x_path):
        x = np.load(x_path, mmap_mode="r")
    else:
        # The calculator's own arithmetic: width times (cell less the gel's first cell), in doubles.
        x = record["cell_width_m"] * (np.arange(record["cell_count"], dtype=np.float64) - record["gel_start_cell"])
    for name, array in dict(arrays, **({"x": x} if os.path.exists(x_path) else {})).items():
        if array.dtype != np.dtype("<f8"):
            raise ValueError("%s: expected little-endian float64 ('<f8'), as quorvel-batch writes, got '%s'" % (
                os.path.join(folder, name + ".npy"), array.dtype.str))
    rows = arrays["t"].shape
    if len(rows) != 1:
        raise ValueError("%s: expected the times as shape (rows,), got %s" % (os.path.join(folder, "t.npy"), rows))
    times = arrays["t"]
    rising = np.isfinite(times) & np.concatenate(([True], np.diff(times) > 0))
    if not rising.all():
        row = int(np.argmin(rising))
        raise ValueError("%s: expected finite times that rise from row to row, got %r in row %d" % (
            os.path.join(folder, "t.npy"), float(times[row]), row))
    if x.ndim != 1:
        raise ValueError("%s: expected the positions as shape (cells,), got %s" % (x_path, x.shape))
    for name in SNAPSHOT_ARRAYS[1:]:
        if arrays[name].shape != (rows[0], x.shape[0]):
            raise ValueError("%s: expected the shape %s, the rows of t.npy and the cells of the column, got %s" % (
                os.path.join(folder, name + ".npy"), (rows[0], x.shape[0]), arrays[name].shape))
    return Snapshots(arrays, x, record)


def _column(texts):
    """A CSV column as NumPy: whole numbers, numbers (NaN where empty), true/false, or the texts."""
    present = [text for text in texts if text != ""]
    if present and all(text in ("true", "false") for text in present) and len(present) == len(texts):
        return np.array([text == "true" for text in texts])
    try:
        if len(present) == len(texts) and all(str(int(text)) == text for text in texts):
            return np.array([int(text) for text in texts], dtype=np.int64)
    except ValueError:
        pass
    try:
        return np.array([float(text) if text != "" else np.nan for text in texts], dtype=np.float64)
    except ValueError:
        return np.array(texts)


def load_sweep(folder):
    """A sweep's summary.csv, a row per run: a pandas DataFrame when pandas is installed, else a dict of
    NumPy columns (whole numbers int64, numbers float64 with NaN where a figure does not apply, true/false
    bool, words str)."""
    path = os.path.join(os.fspath(folder), "summary.csv")
    with open(path, newline="", encoding="utf-8") as file:
        rows = list(csv.reader(file))
    if not rows:
        raise ValueError("%s: empty, expected a header line" % path)
    header, lines = rows[0], rows[1:]
    for number, line in enumerate(lines, start=2):
        if len(line) != len(header):
            raise ValueError("%s:%d: %d fields where the header names %d" % (path, number, len(line), len(header)))
    columns = {name: _column([line[i] for line in lines]) for i, name in enumerate(header)}
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns)
