#!/usr/bin/python3
"""Timing of the Python package, run by hand from the checkout after a
release build:

    /usr/bin/python3 bench/python_cohort.py [--build build/release] [--files 500]
        [--events 100000] [--channels 16] [--workers 2] [--open-events 1000000] [--dir DIR]

1. Cohort: --files FCS files of --events x --channels (32-bit floats, written
   here), one protocol; `vortalis-batch stats` on a local cluster of
   --workers processes against `vortalis-cli stats` over the same files in
   one process, and cohort.statistics on a cluster already running (the
   engine's cost per file without the cluster's start). The tables must be
   equal.
2. Open: one file of --open-events x --channels; vortalis.open and the
   arrays it gives against numpy reading the DATA segment straight from the
   file (the least any Python reader can do).

Prints each time and the ratios; the files are written to --dir (a fresh
temporary folder by default) and removed at the end."""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time


def timed(f):
    t = time.perf_counter()
    result = f()
    return time.perf_counter() - t, result


def best_of(n, f):
    return min(timed(f)[0] for _ in range(n))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--build", default="build/release")
    p.add_argument("--files", type=int, default=500)
    p.add_argument("--events", type=int, default=100_000)
    p.add_argument("--channels", type=int, default=16)
    p.add_argument("--workers", type=int, default=2)
    p.add_argument("--open-events", type=int, default=1_000_000)
    p.add_argument("--dir")
    args = p.parse_args()

    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import numpy as np

    import vortalis
    from vortalis import cohort

    cli = build / "src" / "cli" / "vortalis-cli"
    batch = build / "python" / "vortalis-batch"
    make_protocol = build / "python" / "vortalis_python_test_protocol"
    work = pathlib.Path(args.dir or tempfile.mkdtemp(prefix="vortalis-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    names = ["FSC-A", "SSC-A"] + [f"FL{i}-A" for i in range(1, args.channels - 1)]
    rng = np.random.default_rng(7)
    try:
        # --- the cohort ---
        files = [str(work / f"s{i:04d}.fcs") for i in range(args.files)]
        t = time.perf_counter()
        for f in files:
            vortalis.write_fcs(f, rng.lognormal(6, 1.2, (args.events, args.channels)).astype(np.float32),
                               channels=names)
        t = time.perf_counter() - t
        size = os.path.getsize(files[0])
        print(f"wrote {args.files} files of {args.events} x {args.channels} ({size / 1e6:.1f} MB each) in {t:.1f} s")
        protocol = work / "p.vtp"
        subprocess.run([make_protocol, protocol, files[0]], check=True)
        listing = work / "files.txt"
        listing.write_text("".join(f + "\n" for f in files))

        # Once each to bring the files into the page cache for both alike.
        subprocess.run([cli, "stats", protocol, *files, "--csv", work / "cli.csv"], check=True)
        t_cli = best_of(3, lambda: subprocess.run([cli, "stats", protocol, *files, "--csv", work / "cli.csv"],
                                                  check=True))
        t_batch = best_of(3, lambda: subprocess.run(
            [batch, "stats", protocol, "--list", listing, "--workers", str(args.workers), "--csv", work / "batch.csv"],
            check=True))
        same = (work / "cli.csv").read_bytes() == (work / "batch.csv").read_bytes()

        from distributed import Client, LocalCluster

        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            gating = vortalis.Protocol(str(protocol))
            cohort.statistics(files[:args.workers * 4], gating, client=client)  # workers import the package
            t_engine = best_of(3, lambda: cohort.statistics(files, gating, client=client))
        print(f"vortalis-cli stats, one process:          {t_cli:.2f} s ({1e3 * t_cli / args.files:.2f} ms a file)")
        print(f"vortalis-batch stats, {args.workers} workers (with start): {t_batch:.2f} s "
              f"({t_batch / t_cli:.2f} x the CLI)")
        print(f"cohort.statistics on a running cluster:   {t_engine:.2f} s "
              f"({1e3 * t_engine / args.files:.2f} ms a file, {t_engine / t_cli:.2f} x the CLI)")
        print(f"tables equal: {same}")

        # --- one large file ---
        big = work / "big.fcs"
        vortalis.write_fcs(big, rng.lognormal(6, 1.2, (args.open_events, args.channels)).astype(np.float32),
                           channels=names)
        t_open = best_of(5, lambda: vortalis.open(str(big)))
        sample = vortalis.open(str(big))
        t_display = best_of(5, lambda: sample.values())
        t_stored = best_of(5, lambda: sample.values("stored"))
        t_both = best_of(5, lambda: vortalis.open(str(big)).values("stored"))
        begin = int(sample.keywords["$BEGINDATA"])
        count = args.open_events * args.channels

        def raw():
            with open(big, "rb") as f:
                f.seek(begin)
                return np.fromfile(f, dtype="<f4", count=count).reshape(args.open_events, args.channels)

        t_raw = best_of(5, raw)
        assert np.array_equal(raw().astype(np.float64), sample.values("stored"))
        print(f"{args.open_events} x {args.channels} ({os.path.getsize(big) / 1e6:.0f} MB):")
        print(f"  vortalis.open:                    {1e3 * t_open:.1f} ms")
        print(f"  .values() (the table, a view):     {1e6 * t_display:.1f} us")
        print(f"  .values('stored') (read again):    {1e3 * t_stored:.1f} ms")
        print(f"  open + values('stored'):           {1e3 * t_both:.1f} ms")
        print(f"  numpy.fromfile of DATA (a floor):  {1e3 * t_raw:.1f} ms")
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
