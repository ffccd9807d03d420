"""Experimental variograms from Python against kardel-vario's, and fitted as kardel-fit fits them."""

import csv
import json
import os
import pathlib
import subprocess

import kardel
import numpy as np
import pytest

from conftest import FIXTURES, kardel_fit_path

MEUSE = FIXTURES / "meuse.csv"


def meuse():
    with open(MEUSE, newline="") as f:
        rows = list(csv.DictReader(f))
    return {k: np.array([float(r[k]) for r in rows]) for k in rows[0]}


def kardel_vario(*args):
    vario = os.environ.get("KARDEL_VARIO") or str(pathlib.Path(kardel_fit_path()).with_name("kardel-vario"))
    done = subprocess.run([vario, str(MEUSE), "--x", "x", "--y", "y", *map(str, args), "--json"],
                          capture_output=True, text=True, timeout=60, check=True)
    return json.loads(done.stdout)["blocks"]


@pytest.mark.parametrize(
    "options, cli",
    [
        (dict(cutoff=1500, width=100), ["--cutoff", 1500, "--width", 100]),
        (dict(lags=12, lag_distance=100, directions=[(0, 22.5, 1e21), (90, 22.5, 1e21)]),
         ["--lags", 12, "--lag-distance", 100, "--direction", "0,22.5,1e21", "--direction", "90,22.5,1e21"]),
        (dict(type="indicator", cut=6.0, lags=8, lag_distance=150, lag_tolerance=100, standardize=True),
         ["--type", "indicator", "--cut", 6.0, "--lags", 8, "--lag-distance", 150, "--lag-tolerance", 100,
          "--standardize"]),
    ],
    ids=["gstat", "gslib-two-directions", "indicator"],
)
def test_variogram_equals_kardel_vario(options, cli):
    data = meuse()
    for jobs in (1, 4):
        blocks = kardel.variogram(data["x"], data["y"], data["logzinc"], names=["logzinc"], jobs=jobs, **options)
        theirs = kardel_vario("--var", "logzinc", *cli)
        assert [b.title for b in blocks] == [t["title"] for t in theirs]
        for b, t in zip(blocks, theirs):
            assert b.distance.tolist() == [lag["distance"] for lag in t["lags"]]
            assert b.gamma.tolist() == [lag["gamma"] for lag in t["lags"]]
            assert b.pairs.tolist() == [lag["pairs"] for lag in t["lags"]]


def test_a_computed_variogram_is_fitted_as_kardel_fit_fits_kardel_vario_output(tmp_path):
    from conftest import run_kardel_fit

    data = meuse()
    block = kardel.variogram(data["x"], data["y"], data["logzinc"], names=["logzinc"], cutoff=1500, width=100)[0]
    fit = kardel.fit(block, models=("nugget", "spherical"))
    vario = pathlib.Path(kardel_fit_path()).with_name("kardel-vario")
    out = tmp_path / "meuse.out"
    subprocess.run([vario, MEUSE, "--x", "x", "--y", "y", "--var", "logzinc", "--cutoff", "1500", "--width", "100",
                    "--output", out], check=True, timeout=60)
    cli = run_kardel_fit(out)
    # The file holds the values as printed: the fit of the read file equals kardel-fit's.
    assert kardel.fit(kardel.read_variogram(out)[0]).error == cli["best_error"]
    assert fit.error == pytest.approx(cli["best_error"], rel=1e-4)


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(), r"give GSLIB's classes \(lags=, lag_distance=\) or gstat's"),
        (dict(cutoff=100), "need both cutoff= and width="),
        (dict(lags=5, lag_distance=10, cutoff=100, width=10), "not both"),
        (dict(lags=5, lag_distance=10, type="indicator"), r"needs cut="),
        (dict(lags=5, lag_distance=10, type="cubic"), "unknown variogram type 'cubic'"),
        (dict(lags=5, lag_distance=-10), "lag distance"),
        (dict(lags=5, lag_distance=10, directions=[(0, 10)]), "a direction is"),
    ],
)
def test_bad_variogram_options_raise_value_error(options, message):
    x = np.arange(10.0)
    with pytest.raises(ValueError, match=message):
        kardel.variogram(x, x * 0, x, **options)


def test_points_of_different_lengths_raise_value_error():
    with pytest.raises(ValueError, match="y must have one value per point"):
        kardel.variogram([0, 1, 2], [0, 1], [1, 2, 3], lags=2, lag_distance=1)
