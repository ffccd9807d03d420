"""Bad input and the core's errors: ValueError or OSError with kardel-fit's messages."""

import math
import os

import kardel
import numpy as np
import pytest

from conftest import EXAMPLES

D, G, P = [0.0, 10.0, 20.0], [0.0, 0.5, 1.0], [0, 10, 20]


@pytest.mark.parametrize(
    "distance, gamma, pairs, message",
    [
        ([[0.0, 1.0]], [0.0, 1.0], [0, 1], "distance must be one-dimensional"),
        (D, G[:2], P, "the same length"),
        (D, [0.0, math.nan, 1.0], P, "gamma at index 1 is not a finite number"),
        ([0.0, math.inf, 1.0], G, P, "distance at index 1 is not a finite number"),
        (D, G, [0, -3, 20], "pairs at index 1 is negative"),
        (D, G, [0, 2.5, 20], "pairs at index 1 is not a whole number"),
        (D, G, [0, 2**31, 20], "pairs at index 1 is too large"),
        (D, ["a", "b", "c"], P, "gamma must be an array of numbers"),
    ],
)
def test_bad_arrays_raise_value_error(distance, gamma, pairs, message):
    with pytest.raises(ValueError, match=message):
        kardel.Block(distance, gamma, pairs)


def test_block_takes_numpy_arrays_and_lists_alike():
    a = kardel.Block(np.array(D), np.array(G, dtype=np.float32), np.array(P, dtype=np.int64), title="t")
    b = kardel.Block(D, G, P)
    assert a.distance.tolist() == b.distance.tolist() and a.pairs.dtype == np.int32
    assert (a.title, a.max_gamma, len(a)) == ("t", 1.0, 3)
    assert kardel.Block([], [], []).max_gamma is None


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda b: kardel.fit(b, models=("nugget", "cubic")), ValueError, "unknown structure type 'cubic'"),
        (lambda b: kardel.fit(b, models=()), ValueError, r"Please Select Variogram Model\(s\)"),
        (lambda b: kardel.fit(b, criterion="l1"), ValueError, "unknown criterion 'l1'"),
        (lambda b: kardel.fit(b, jobs=-1), ValueError, "jobs must be 0"),
        (lambda b: kardel.fit(kardel.Block([0, 5], [0, 0], [1, 1])), ValueError, "Invalid floating point operation"),
        (lambda b: kardel.fit(kardel.Block([0, 0], [0.5, 1], [1, 1])), ValueError, "No start could be made"),
        (lambda b: kardel.Model([kardel.Structure("exponential", 1, 0)])(5.0), ValueError,
         "Floating point division by zero"),
        (lambda b: kardel.Model([kardel.Structure("spherical", 1, 5)])([1, math.nan]), ValueError, "NaN"),
        (lambda b: kardel.fit_error(b, kardel.Model([kardel.Structure("spherical", 0, 50)]), criterion="wls"),
         ValueError, "Floating point division by zero"),
        (lambda b: kardel.Structure("nugget", -0.1), ValueError, "cannot be negative"),
        (lambda b: kardel.Structure("spherical", 1, -5), ValueError, "range of a spherical structure cannot be negative"),
        (lambda b: kardel.Model([]), ValueError, "at least one structure"),
        (lambda b: kardel.Model([kardel.Structure("nugget", 1)]).gslib_lines(), ValueError, r"Please select Model\(s\)"),
        (lambda b: kardel.Model([kardel.Structure("nugget", 1)] * 2 + [kardel.Structure("power", 1, 1)]).gslib_lines(),
         ValueError, "one nugget"),
    ],
)
def test_core_and_usage_errors(spherical18, call, error, message):
    with pytest.raises(error, match=message):
        call(spherical18)


BAD_FILES = {
    "malformed.out": b"title\n1 0.0 0.0 10\n2 1,5 0.5 10\n",
    "negative-pairs.out": b"title\n1 0.0 0.0 10\n2 10 0.5 -5\n",
    "all-zero.out": b"title\n1 0.0 0.0 10\n2 10 0 5\n",
    "title-only.out": b"title\n",
    "empty.out": b"",
    "second-block-malformed.out": b"one\n1 0 0 1\n2 5 1 4\ntwo\n1 0 0 1\n2 5 x 4\n",
}


@pytest.mark.parametrize("name", sorted(BAD_FILES))
def test_a_bad_file_raises_value_error_with_kardel_fit_message(tmp_path, name):
    from conftest import run_kardel_fit

    path = tmp_path / name
    path.write_bytes(BAD_FILES[name])
    with pytest.raises(ValueError) as raised:
        kardel.read_variogram(path)
    assert str(raised.value) == run_kardel_fit(path, check=False)["error"]


def test_file_errors(tmp_path):
    from conftest import run_kardel_fit

    missing = tmp_path / "missing.out"
    with pytest.raises(FileNotFoundError) as raised:
        kardel.read_variogram(missing)
    assert raised.value.filename == str(missing)
    assert raised.value.strerror == run_kardel_fit(missing, check=False)["error"]
    with pytest.raises(IsADirectoryError):
        kardel.read_variogram(tmp_path)
    fit = kardel.fit(kardel.read_variogram(EXAMPLES / "spherical-18.out")[0])
    with pytest.raises(OSError, match="No such file or directory"):
        kardel.write_gslib(fit, tmp_path / "no" / "such" / "dir.wgv")
    if os.geteuid() != 0:
        locked = tmp_path / "locked.wgv"
        locked.write_text("x")
        locked.chmod(0o444)
        with pytest.raises(OSError):
            kardel.write_gslib(fit, locked)


def test_read_block_chooses_one_block_or_says_how_many():
    from conftest import FIXTURES

    three = FIXTURES / "three-directions.out"
    with pytest.raises(ValueError, match="the file holds 3 blocks: choose one with block=N"):
        kardel.read_block(three)
    with pytest.raises(ValueError, match="block=3: the file holds 3 blocks"):
        kardel.read_block(three, 3)
    assert kardel.read_block(three, 2).title == kardel.read_variogram(three)[2].title
    assert kardel.fit_file(EXAMPLES / "spherical-18.out").error == kardel.fit(kardel.read_block(EXAMPLES / "spherical-18.out")).error
