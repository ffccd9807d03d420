"""Shared helpers of the module's tests: the kardel-fit to compare with and the sample files."""

import json
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KARDEL_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE_DIR / "examples"
FIXTURES = SOURCE_DIR / "tests" / "fixtures"


def kardel_fit_path():
    path = os.environ.get("KARDEL_FIT") or shutil.which("kardel-fit")
    if not path:
        pytest.skip("no kardel-fit to compare with (set KARDEL_FIT)")
    return path


def run_kardel_fit(*args, check=True):
    """kardel-fit's --json output for `args`, as a dict."""
    done = subprocess.run([kardel_fit_path(), *map(str, args), "--json"], capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError(f"kardel-fit {args} exited {done.returncode}: {done.stdout}{done.stderr}")
    return json.loads(done.stdout)


@pytest.fixture
def spherical18():
    import kardel

    return kardel.read_variogram(EXAMPLES / "spherical-18.out")[0]
