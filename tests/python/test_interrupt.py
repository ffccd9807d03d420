"""Ctrl-C during a fit: KeyboardInterrupt, promptly, for the calling thread's starts and the pool's."""

import signal
import subprocess
import sys
import time

import pytest

from conftest import EXAMPLES

CHILD = r"""
import sys, time, kardel
block = kardel.read_variogram(sys.argv[1])[0]
def progress(lag, last):
    if lag == 1:
        print("running", flush=True)
try:
    kardel.fit(block, jobs=int(sys.argv[2]), progress=progress)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


@pytest.mark.parametrize("jobs", [1, 4])
def test_ctrl_c_cancels_a_fit_with_keyboard_interrupt(jobs):
    # lags-2000.out takes minutes: only a cancel ends it this soon.
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(EXAMPLES / "lags-2000.out"), str(jobs)],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "running"
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, _ = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted" and child.returncode == 0
    print(f"cancelled after {time.monotonic() - sent:.3f} s")


VARIO_CHILD = r"""
import sys, numpy as np, kardel
rng = np.random.default_rng(7)
x, y, v = rng.random(200000), rng.random(200000), rng.random(200000)
started = []
def progress(done, total):
    if not started:
        started.append(1)
        print("running", flush=True)
try:
    kardel.variogram(x, y, v, cutoff=0.5, width=0.05, jobs=4, progress=progress)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_cancels_an_experimental_variogram():
    child = subprocess.Popen([sys.executable, "-c", VARIO_CHILD], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "running"
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted" and child.returncode == 0
