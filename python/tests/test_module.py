"""vortalis, the module: every number it gives must be the one vortalis-cli
gives for the same file, since both are the same core."""

import gc
import json
import os
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import vortalis
from vortalis import cohort
from conftest import csv_values, fixture_files, read_csv, readable_samples, run


def _fixture_cases():
    d = os.environ.get("VORTALIS_FIXTURES") or os.path.join(os.environ.get("VORTALIS_SOURCE_DIR", "."), "..",
                                                             "shared", "data", "fcs")
    import pathlib

    return fixture_files(pathlib.Path(d)) if os.path.isdir(d) else []


FILES = _fixture_cases()


def _names(files):
    return [f"{p.parent.name}/{p.name}" for p in files]


@pytest.mark.parametrize("kind", ["stored", "display"])
@pytest.mark.parametrize("path", FILES, ids=_names(FILES))
def test_values_equal_the_cli_export_and_damaged_files_raise_its_message(cli, fixtures, path, kind):
    status, out, err = run(cli, "export", path, "--values", kind)
    if status != 0:
        # The same words as the command line, as a FileError.
        with pytest.raises(vortalis.FileError) as e:
            vortalis.open(str(path))
        assert str(e.value) == err.strip().splitlines()[-1]
        return
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vortalis.VortalisWarning)  # the CLI's standard error
        sample = vortalis.open(str(path))
    header, expected = csv_values(out)
    values = sample.values(kind)
    assert values.dtype == np.float64
    assert values.shape == expected.shape
    np.testing.assert_array_equal(values, expected)
    if kind == "stored":
        assert header == [name for name, _ in sample.channels]


def test_a_later_data_set_is_opened_by_its_number(cli, fixtures):
    path = fixtures / "flowio" / "coulter.lmd"
    if not path.exists():
        pytest.skip(f"{path} is not among the fixtures")
    status, out, err = run(cli, "export", path, "--dataset", "1")
    assert status == 0, err
    _, expected = csv_values(out)
    sample = vortalis.open(str(path), dataset=1)
    assert sample.dataset == 1
    np.testing.assert_array_equal(sample.values("stored"), expected)
    first = vortalis.open(str(path)).values("stored")
    assert first.shape != expected.shape or not np.array_equal(first, expected)


def _first_readable(fixtures, with_spillover=False):
    for path, s in readable_samples(fixtures, 101):
        if not with_spillover or s.spillover is not None:
            return path, s
    pytest.skip("no readable fixture" + (" with a spillover matrix" if with_spillover else ""))


def test_display_values_are_a_read_only_view_that_keeps_the_sample_alive(fixtures):
    path, sample = _first_readable(fixtures)
    first = sample.values()
    assert np.shares_memory(first, sample.values())  # no copy, either time
    assert not first.flags.writeable
    with pytest.raises(ValueError):
        first[0, 0] = 1
    expected = first.copy()
    del sample
    gc.collect()
    np.testing.assert_array_equal(first, expected)
    # The stored values are copies of the recorded singles: writable, owned.
    assert vortalis.open(str(path)).values("stored").flags.writeable


def test_channels_keywords_and_spillover_are_those_the_cli_reports(cli, fixtures):
    path, sample = _first_readable(fixtures, with_spillover=True)
    status, out, err = run(cli, "info", path, "--json")
    assert status == 0, err
    info = json.loads(out)["data_sets"][0]
    assert sample.channels == [(p["name"], p["long_name"]) for p in info["parameters"]]
    assert sample.keywords == info["keywords"]
    spill = sample.spillover
    assert list(spill.columns) == info["spillover"]["parameters"]
    np.testing.assert_array_equal(spill.to_numpy(), np.array(info["spillover"]["matrix"], dtype=np.float64))
    frame = sample.to_pandas("stored")
    assert list(frame.columns) == [name for name, _ in sample.channels]
    np.testing.assert_array_equal(frame.to_numpy(), sample.values("stored"))
    with pytest.raises(ValueError, match="kind"):
        sample.values("raw")


def test_compensation_equals_the_cli_and_takes_a_matrix_of_ones_own(cli, fixtures, tmp_path):
    path, sample = _first_readable(fixtures, with_spillover=True)
    status, out, err = run(cli, "export", path, "--values", "display", "--compensate")
    assert status == 0, err
    _, expected = csv_values(out)
    comp = vortalis.compensate(sample)
    np.testing.assert_array_equal(comp.values(), expected)
    # The same matrix given as a DataFrame or as a CSV file.
    np.testing.assert_array_equal(vortalis.compensate(sample, sample.spillover).values(), expected)
    matrix = tmp_path / "m.csv"
    sample.spillover.to_csv(matrix)
    np.testing.assert_array_equal(vortalis.compensate(sample, str(matrix)).values(), expected)
    # A matrix naming a detector the sample lacks is the core's error.
    wrong = sample.spillover.rename(columns={sample.spillover.columns[0]: "NoSuchDetector"})
    with pytest.raises(RuntimeError, match="NoSuchDetector"):
        vortalis.compensate(sample, wrong)


def test_compensating_without_a_matrix_says_so(tmp_path):
    path = tmp_path / "plain.fcs"
    vortalis.write_fcs(path, np.arange(20.0).reshape(10, 2), channels=["FSC", "SSC"])
    with pytest.raises(RuntimeError, match="has no spillover matrix"):
        vortalis.compensate(vortalis.open(str(path)))


def test_written_files_read_back_with_their_values_channels_and_keywords(cli, fixtures, tmp_path):
    values = np.array([[1.5, -2.0, 3.0], [4.0, 5.25, 1e6], [0.0, 7.0, 8.0]])
    out = tmp_path / "array.fcs"
    vortalis.write_fcs(out, values, channels=["FSC-A", ("FL1-A", "CD3"), "Time"], keywords={"$SRC": "tube 7", "LAB": "x"})
    back = vortalis.open(str(out))
    assert back.channels == [("FSC-A", ""), ("FL1-A", "CD3"), ("Time", "")]
    assert back.keywords["$SRC"] == "tube 7" and back.keywords["LAB"] == "x"
    np.testing.assert_array_equal(back.values("stored"), values.astype(np.float32))
    # A sample is written with its recorded values, as Save As FCS does.
    path, sample = _first_readable(fixtures)
    copy = tmp_path / "copy.fcs"
    vortalis.write_fcs(copy, sample, keywords={"$COM": "copied"})
    again = vortalis.open(str(copy))
    np.testing.assert_array_equal(again.values("stored"), sample.values("stored").astype(np.float32))
    assert again.keywords["$COM"] == "copied"
    # Keywords that describe the data are the writer's own; nothing is written.
    refused = tmp_path / "refused.fcs"
    for key in ("$TOT", "$P1B", "$datatype"):
        with pytest.raises(ValueError, match="writer's own"):
            vortalis.write_fcs(refused, values, keywords={key: "1"})
    assert not refused.exists()
    with pytest.raises(ValueError, match="channels"):
        vortalis.write_fcs(refused, values, channels=["A", "B"])


def _gate_table(cli, protocol, path):
    status, out, err = run(cli, "gate", protocol, path)
    assert status == 0, err
    return read_csv(out)[1], err


def test_protocol_masks_and_statistics_equal_the_cli(cli, fixtures, protocol_for, tmp_path):
    checked = 0
    for path, sample in readable_samples(fixtures, 10):
        protocol_file = protocol_for(str(path))
        protocol = vortalis.Protocol(str(protocol_file))
        rows, _ = _gate_table(cli, protocol_file, path)
        masks = protocol.apply(sample)
        assert list(masks) == ["A", "A/A1", "B"]
        assert [int(m.sum()) for m in masks.values()] == [int(r[2]) for r in rows], path
        assert all(m.dtype == bool and m.shape == (sample.events,) for m in masks.values())
        assert not (masks["A/A1"] & ~masks["A"]).any()  # a child lies inside its parent

        table = vortalis.statistics(protocol, sample)
        ours = tmp_path / "ours.csv"
        cohort.write_csv(table, ours)
        theirs = tmp_path / "theirs.csv"
        status, _, err = run(cli, "stats", protocol_file, path, "--csv", theirs)
        assert status == 0, err
        assert ours.read_text() == theirs.read_text(), path
        assert list(table.columns) == read_csv(theirs.read_text())[0]
        assert table["events"].tolist() == [sample.events] + [int(m.sum()) for m in masks.values()]
        checked += 1
    assert checked >= 3


def test_chosen_channels_and_a_protocol_for_other_channels_warn_as_the_cli_says(cli, fixtures, protocol_for, tmp_path):
    path, sample = _first_readable(fixtures)
    # A protocol drawn on channels this sample lacks.
    other = tmp_path / "other.fcs"
    vortalis.write_fcs(other, np.arange(40.0).reshape(20, 2), channels=["Nowhere-1", "Nowhere-2"])
    protocol_file = protocol_for(str(other), "other.vtp")
    rows, err = _gate_table(cli, protocol_file, path)
    assert err.strip()
    with pytest.warns(vortalis.VortalisWarning) as caught:
        masks = vortalis.Protocol(str(protocol_file)).apply(sample)
    assert [str(w.message) for w in caught] == err.strip().splitlines()
    assert masks == {} and rows == []

    name = sample.names[1]
    table = vortalis.statistics(vortalis.Protocol(str(protocol_for(str(path)))), sample, channels=[name])
    assert list(table.columns[5:]) == [f"{name}_{k}" for k in ("mean", "median", "cv", "rcv", "gmean", "sd")]


def test_gatingml_masks_equal_the_cli_membership(cli, fixtures, protocol_for, tmp_path):
    path, sample = _first_readable(fixtures)
    xml = tmp_path / "gates.xml"
    status, _, err = run(cli, "gatingml", "--export", protocol_for(str(path)), path, "-o", xml)
    assert status == 0, err
    members = tmp_path / "members"
    status, out, err = run(cli, "gatingml", xml, path, "--membership", members)
    assert status == 0, err
    ids = [r[0] for r in read_csv(out)[1]]
    masks = vortalis.GatingML(str(xml)).apply(sample)
    # The tree of populations: every gate but the regions inverse gates
    # complement, under its path, with the CLI's membership.
    assert [path.rsplit("/", 1)[-1] for path in masks] == [i for i in ids if not i.endswith("_region")]
    for path, mask in masks.items():
        gate = path.rsplit("/", 1)[-1]
        expected = np.loadtxt(members / f"{gate}.txt", dtype=np.uint8).astype(bool)
        np.testing.assert_array_equal(mask, expected, err_msg=gate)
    table = vortalis.statistics(vortalis.GatingML(str(xml)), sample)
    assert table["events"].tolist()[1:] == [int(m.sum()) for m in masks.values()]


def test_unreadable_gating_files_are_file_errors(tmp_path):
    bad = tmp_path / "bad.vtp"
    bad.write_bytes(b"not a protocol")
    with pytest.raises(vortalis.FileError, match="bad.vtp"):
        vortalis.Protocol(str(bad))
    xml = tmp_path / "bad.xml"
    xml.write_text("<unclosed")
    with pytest.raises(vortalis.FileError, match="bad.xml"):
        vortalis.GatingML(str(xml))
    with pytest.raises(vortalis.FileError, match="missing.fcs"):
        vortalis.open(str(tmp_path / "missing.fcs"))
    plain = tmp_path / "plain.fcs"
    vortalis.write_fcs(plain, np.ones((3, 2)))
    with pytest.raises(TypeError, match="Protocol"):
        vortalis.statistics("not gating", vortalis.open(str(plain)))


def test_the_package_loads_no_qt(fixtures):
    path, _ = _first_readable(fixtures)
    code = ("import vortalis, sys; s = vortalis.open(sys.argv[1]); s.values(); "
            "print(open('/proc/self/maps').read())")
    r = subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, env=os.environ)
    assert r.returncode == 0, r.stderr
    assert "vortalis/_core" in r.stdout  # the module itself is in the map
    assert "libQt" not in r.stdout
