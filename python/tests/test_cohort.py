"""vortalis.cohort and vortalis-batch on a Dask LocalCluster of two worker
processes: the table must be vortalis-cli stats's, byte for byte, whatever
files fail and whatever workers die on the way."""

import os
import signal
import threading
import time
import warnings

import pytest

import vortalis
from vortalis import cohort
from conftest import readable_samples, run


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


@pytest.fixture
def cohort_files(fixtures, tmp_path):
    """The readable fixtures with events on two channels or more, a damaged
    copy of the first among them, and a protocol made on the first."""
    files = [str(path) for path, _ in readable_samples(fixtures, 10)]
    if len(files) < 3:
        pytest.skip("fewer than three readable fixtures")
    damaged = tmp_path / "damaged.fcs"
    damaged.write_bytes(open(files[0], "rb").read()[:300])  # HEADER and a piece of TEXT
    return files[:4] + [str(damaged)] + files[4:]


def _cli_table(cli, protocol, files, tmp_path, *options):
    out = tmp_path / "cli.csv"
    status, _, err = run(cli, "stats", protocol, *files, *options, "--csv", out)
    return status, out.read_text(), err


def test_cohort_table_equals_the_cli_and_a_damaged_file_is_a_failure_row(cli, client, cohort_files, protocol_for,
                                                                          tmp_path):
    protocol_file = protocol_for(cohort_files[0])
    status, expected, err = _cli_table(cli, protocol_file, cohort_files, tmp_path)
    assert status == 2  # the damaged file
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vortalis.VortalisWarning)
        table, failures = cohort.statistics(cohort_files, vortalis.Protocol(str(protocol_file)), client=client)
    ours = tmp_path / "ours.csv"
    cohort.write_csv(table, ours)
    assert ours.read_text() == expected
    damaged = [f for f in cohort_files if f.endswith("damaged.fcs")]
    assert failures["file"].tolist() == damaged
    # The same words the command line gives for it.
    assert failures["message"][0] in err.splitlines()

    # With chosen channels (one of them in the first file only): the same
    # again, and a channel no file has is refused in the CLI's words.
    first = vortalis.open(cohort_files[0]).names
    channels = [first[1], first[0]]
    status, expected, _ = _cli_table(cli, protocol_file, cohort_files, tmp_path, "--channels", ",".join(channels))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vortalis.VortalisWarning)
        table, _ = cohort.statistics(cohort_files, vortalis.Protocol(str(protocol_file)), channels, client=client)
        cohort.write_csv(table, ours)
        assert ours.read_text() == expected
        status, _, err = _cli_table(cli, protocol_file, cohort_files, tmp_path, "--channels", "NoSuchChannel")
        with pytest.raises(ValueError) as e:
            cohort.statistics(cohort_files, vortalis.Protocol(str(protocol_file)), ["NoSuchChannel"], client=client)
    assert status == 1 and str(e.value) == err.splitlines()[0]


def test_a_worker_killed_mid_run_costs_only_a_retry(client, cohort_files, protocol_for):
    protocol = vortalis.Protocol(str(protocol_for(cohort_files[0])))
    files = [f for f in cohort_files if not f.endswith("damaged.fcs")] * 12
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vortalis.VortalisWarning)
        expected, _ = cohort.statistics(files, protocol, client=client)

    pids = client.run(os.getpid)  # worker address -> process id
    victim = sorted(pids)[0]
    killed = threading.Event()

    def kill_when_busy():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if client.processing().get(victim):
                os.kill(pids[victim], signal.SIGKILL)
                killed.set()
                return
            time.sleep(0.001)

    killer = threading.Thread(target=kill_when_busy)
    killer.start()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vortalis.VortalisWarning)
        table, failures = cohort.statistics(files, protocol, client=client)
    killer.join()
    assert killed.is_set(), "the worker was idle throughout; nothing was tested"
    assert failures.empty
    assert table.equals(expected)
    # The nanny put a new worker process in its place.
    client.wait_for_workers(2, timeout=60)
    assert set(client.run(os.getpid).values()) != set(pids.values())


def test_vortalis_batch_writes_the_cli_table_and_reads_a_file_list(cli, batch, cohort_files, protocol_for, tmp_path):
    protocol_file = protocol_for(cohort_files[0])
    status, expected, _ = _cli_table(cli, protocol_file, cohort_files, tmp_path)
    listing = tmp_path / "files.txt"
    listing.write_text("".join(f + "\n" for f in cohort_files[1:]))
    out = tmp_path / "batch.csv"
    code, _, err = run(batch, "stats", protocol_file, cohort_files[0], "--list", listing, "--workers", "2", "--csv", out)
    assert code == status == 2, err
    assert out.read_text() == expected
    assert "damaged.fcs" in err
    code, _, err = run(batch, "stats", protocol_file, "--csv", out)
    assert code == 1 and "FILE" in err
