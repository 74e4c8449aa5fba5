"""What the Python tests share: the programs of this build (vortalis-cli, the
protocol writer, vortalis-batch) and the real-instrument FCS fixtures, found
through $VORTALIS_FIXTURES or beside the checkout; tests that need them are
skipped, saying so, where they are absent."""

import csv
import io
import os
import pathlib
import subprocess

import numpy as np
import pytest


def _program(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name a built program (run the tests through ctest)")
    return path


@pytest.fixture(scope="session")
def cli():
    return _program("VORTALIS_CLI")


@pytest.fixture(scope="session")
def batch():
    return _program("VORTALIS_BATCH")


@pytest.fixture(scope="session")
def fixtures():
    d = os.environ.get("VORTALIS_FIXTURES")
    if not d:
        d = os.path.join(os.environ.get("VORTALIS_SOURCE_DIR", "."), "..", "shared", "data", "fcs")
    d = pathlib.Path(d)
    if not d.is_dir():
        pytest.skip("FCS fixtures not found (set VORTALIS_FIXTURES)")
    return d.resolve()


def fixture_files(fixtures):
    """Every file of the fixtures that is meant to be read as events."""
    skip = {".json", ".md", ".compmatrix"}
    return sorted(p for p in fixtures.rglob("*") if p.is_file() and p.suffix.lower() not in skip and p.name != "LICENSE")


def readable_samples(fixtures, least_events):
    """(path, sample) of each fixture that opens with at least `least_events`
    events on two channels or more, its reader's warnings silenced."""
    import warnings

    import vortalis

    for path in fixture_files(fixtures):
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                sample = vortalis.open(str(path))
        except vortalis.FileError:
            continue
        if sample.events >= least_events and len(sample.channels) >= 2:
            yield path, sample


def run(*args):
    """A program's exit status, standard output and standard error."""
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=600)
    return r.returncode, r.stdout, r.stderr


def read_csv(text):
    """The header and the rows of a CSV text."""
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def csv_values(text):
    """The numbers of an exported table, events x channels."""
    header, rows = read_csv(text)
    return header, np.array([[float(v) for v in r] for r in rows], dtype=np.float64).reshape(len(rows), len(header))


@pytest.fixture
def protocol_for(tmp_path):
    """A protocol (A, A1 under A, B) made on a file's first two channels."""
    writer = _program("VORTALIS_TEST_PROTOCOL")

    def make(fcs, name="p.vtp"):
        path = tmp_path / name
        status, _, err = run(writer, path, fcs)
        assert status == 0, err
        return path

    return make
