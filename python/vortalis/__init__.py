"""Vortalis for Python: the core libraries of the workstation, not a second
implementation. Open FCS files, replay protocols and Gating-ML files, measure
populations and write FCS files; vortalis.cohort runs the same over many
files on a Dask cluster."""

import numpy as np
import pandas as pd

from ._core import (  # noqa: F401  (the package's public names)
    FileError,
    GatingML,
    Protocol,
    Sample,
    VortalisWarning,
    compensate,
    open,
)
from . import _core

__all__ = ["FileError", "GatingML", "Protocol", "Sample", "VortalisWarning", "compensate", "open",
           "statistics", "write_fcs"]


def _to_pandas(self, kind="display"):
    """The values (see Sample.values) as a DataFrame, one column per channel
    under its short name."""
    return pd.DataFrame(self.values(kind), columns=[name for name, _ in self.channels], copy=False)


Sample.to_pandas = _to_pandas


def _frame(path, table):
    """The statistics table of one sample from the numbers the core gives."""
    _, channels, populations, events, values = table
    columns = _core._table_columns(channels)
    frame = pd.DataFrame(values, columns=columns[3:])
    frame.insert(0, "events", events)
    frame.insert(0, "population", populations)
    frame.insert(0, "file", path)
    frame.attrs["channels"] = list(channels)
    return frame


def statistics(gating, sample, channels=None, parallel=True):
    """The statistics of the sample and every population the gating (a
    Protocol or a GatingML) makes below it, one row per population, with
    the columns of `vortalis-cli stats`: file, population, events,
    percent_of_parent, percent_of_total and per channel (display names, all
    of the sample's when not given) mean, median, cv, rcv, gmean and sd.
    With parallel, the core's worker pool shares out the work."""
    if isinstance(channels, str):
        channels = [channels]
    return _frame(sample.path, _core._statistics(gating, sample, channels, parallel))


def write_fcs(path, data, channels=None, keywords=None):
    """Writes an FCS 3.2 file of 32-bit floats. `data` is a Sample (written
    with its recorded values under its own keywords) or an events x channels
    array, whose channels are named by `channels` (short names, or (short
    name, long name) pairs). `keywords` (a dict) are added last; the
    layout's own ($PAR, $TOT, $PnB, ...) are refused."""
    pairs = [(str(k), str(v)) for k, v in (keywords or {}).items()]
    if isinstance(data, Sample):
        if channels is not None:
            raise ValueError("a Sample is written under its own channels")
        _core._write_sample(str(path), data, pairs)
    else:
        array = np.asarray(data, dtype=np.float64)
        _core._write_array(str(path), array, None if channels is None else list(channels), pairs)
