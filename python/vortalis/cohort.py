"""Statistics of many files on a Dask cluster: one task per file, run by
dask.distributed (a LocalCluster when no client is given). The files and the
gating file must be readable by every worker under the same paths (shared
storage)."""

import os
import warnings

import numpy as np
import pandas as pd

from . import _core
from . import open as _open
from . import _frame

__all__ = ["statistics", "write_csv"]


def _measure(path, gating, channels, dataset):
    """One file on a worker: the numbers of its table and what the core said
    while it was read, or why it could not be read."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            sample = _open(path, dataset)
            # The worker's processes and threads already share out the
            # files; one file's work stays on its own thread.
            table = _core._statistics(gating, sample, channels, False)
            error = None
        except Exception as e:  # a file the core cannot read, or gate
            table, error = None, str(e)
    return {"table": table, "error": error, "messages": [str(w.message) for w in caught]}


def _local_client(workers):
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
    return Client(cluster)


def _columns_of(table, channels):
    """The values of a worker's table under the cohort's channels: a channel
    the file was not measured on gives NaN, as in vortalis-cli stats."""
    _, measured, _, _, values = table
    width = len(_core._table_columns([])) - 3  # the percentages
    per = _core._per_channel
    out = np.full((values.shape[0], width + per * len(channels)), np.nan)
    out[:, :width] = values[:, :width]
    for k, name in enumerate(channels):
        if name in measured:
            at = width + per * measured.index(name)
            out[:, width + per * k:width + per * (k + 1)] = values[:, at:at + per]
    return out


def statistics(files, gating, channels=None, client=None, dataset=0, progress=False, workers=None):
    """The statistics table of every file (the columns of vortalis.statistics,
    a row per file and population, in the files' order) and a table of the
    files that could not be read (file, message). A file that fails never
    stops the others; a worker lost on the way costs only a retry of its
    tasks. With progress, Dask's own progress bar follows the tasks. Without
    a client, a LocalCluster of `workers` processes (one per core when not
    given) runs them and is closed at the end. What the core says about a
    file that was read comes as warnings, file by file."""
    from distributed import progress as dask_progress
    from distributed import wait

    files = [str(f) for f in files]
    chosen = [channels] if isinstance(channels, str) else list(channels or [])
    own = client is None
    if own:
        client = _local_client(workers)
    try:
        shared = client.scatter(gating, broadcast=True, hash=False)
        futures = client.map(_measure, files, gating=shared, channels=chosen or None, dataset=dataset, pure=False)
        if progress:
            dask_progress(futures)
        wait(futures)
        # One gathering for every finished task, not a round trip each.
        finished = [f for f in futures if f.status == "finished"]
        gathered = dict(zip((f.key for f in finished), client.gather(finished)))
        results = []
        for f in futures:
            if f.key in gathered:
                results.append(gathered[f.key])
            else:  # the task itself was lost (its workers died too often)
                e = f.exception()
                results.append({"table": None, "error": f"{type(e).__name__}: {e}", "messages": []})
    finally:
        if own:
            cluster = client.cluster
            client.close()
            cluster.close()

    for r in results:
        for m in r["messages"]:
            warnings.warn(m, _core.VortalisWarning, stacklevel=2)
    file_channels = [None if r["table"] is None else r["table"][0] for r in results]
    missing = _core._missing_channel(chosen, file_channels)
    if missing:
        raise ValueError(missing)
    table_channels = _core._table_channels(chosen, file_channels)

    frames = []
    for path, r in zip(files, results):
        if r["table"] is None:
            continue
        _, _, populations, events, _ = r["table"]
        frames.append(_frame(path, (None, table_channels, populations, events, _columns_of(r["table"], table_channels))))
    table = pd.concat(frames, ignore_index=True) if frames else pd.DataFrame(columns=_core._table_columns(table_channels))
    table.attrs["channels"] = list(table_channels)
    failures = pd.DataFrame({"file": [p for p, r in zip(files, results) if r["table"] is None],
                             "message": [r["error"] for r in results if r["table"] is None]})
    return table, failures


def write_csv(table, path):
    """The table as vortalis-cli stats writes it (same header, same numbers,
    same quoting), to `path`, put in place only once it is complete."""
    text = _core._table_header(table.attrs["channels"]) + _core._table_lines(
        list(table["file"]), list(table["population"]), table["events"].to_numpy(np.int64),
        table.iloc[:, 3:].to_numpy(np.float64))
    path = os.fspath(path)
    part = path + ".part"
    with open(part, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(part, path)
