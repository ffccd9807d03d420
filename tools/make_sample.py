#!/usr/bin/env python3
"""Writes the sample experimental variogram files of examples/.

Each file is what an experimental variogram calculation prints: a title line, then one line per
lag with the lag number, the average distance of the pairs in the lag, the semivariogram value,
the number of pairs and the mean tail and head values, in right-aligned fixed-width columns.
The first lag holds the pairs of every datum with itself: distance 0, value 0 and as many pairs
as there are data.

The values come from a known nested model plus noise whose spread shrinks with the number of
pairs, so that a fit should find roughly the model below. Every file has its own fixed seed: the
output is the same on every run.

    python3 tools/make_sample.py [OUTPUT_DIR]     (default: examples/ beside this script)
"""

import math
import os
import random
import sys


# Structures of the nested models, with the practical-range convention of the fitting program:
# exponential and Gaussian reach about 95 % of their contribution at the range a.
def nugget(c):
    return lambda h: c


def spherical(c, a):
    def term(h):
        if h >= a:
            return c
        r = h / a
        return c * (1.5 * r - 0.5 * r ** 3)
    return term


def exponential(c, a):
    return lambda h: c * (1.0 - math.exp(-3.0 * h / a))


def gaussian(c, a):
    return lambda h: c * (1.0 - math.exp(-3.0 * (h / a) ** 2))


def nested(*structures):
    return lambda h: sum(s(h) for s in structures)


def write_sample(path, title, seed, model, lags, spacing, data_count, mean, noise):
    """Writes `lags` lines: the zero lag, then lags - 1 lags of width `spacing`."""
    rng = random.Random(seed)
    # Pairs per lag: rising with the area of the annulus, then falling as the lag distance
    # approaches the size of the sampled domain.
    extent = spacing * (lags - 1)
    peak = 0.35 * extent
    total_pairs = data_count * (data_count - 1) / 2
    shape = [0.0] + [
        (k * spacing) * math.exp(-0.5 * ((k * spacing) / peak) ** 2) for k in range(1, lags)
    ]
    scale = 0.8 * total_pairs / sum(shape)

    lines = [title]
    lines.append(f"{1:5d} {0.0:11.3f} {0.0:12.5f} {data_count:9d} {mean:13.5f} {mean:13.5f}")
    for k in range(1, lags):
        nominal = k * spacing
        # Pairs do not fall evenly inside a lag, so the average distance is off its centre.
        distance = nominal + rng.uniform(-0.18, 0.18) * spacing
        expected = shape[k] * scale
        pairs = max(1, int(round(expected * rng.uniform(0.9, 1.1))))
        value = model(distance)
        value *= 1.0 + rng.gauss(0.0, noise) / math.sqrt(min(pairs, 2000) / 100.0)
        value = max(value, 0.0)
        spread = math.sqrt(value) / math.sqrt(pairs)
        tail = mean + rng.gauss(0.0, 1.0) * spread
        head = mean + rng.gauss(0.0, 1.0) * spread
        lines.append(f"{k + 1:5d} {distance:11.3f} {value:12.5f} {pairs:9d} {tail:13.5f} {head:13.5f}")

    with open(path, "w", newline="\n", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


SAMPLES = [
    # file, title, seed, model, lags, lag spacing, data count, data mean, relative noise
    ("gaussian-20.out",
     "Semivariogram of water table depth (m), omnidirectional, 20 lags of 50 m",
     20, nested(nugget(0.05), gaussian(0.95, 600.0)), 20, 50.0, 310, 12.48, 0.04),
    ("spherical-18.out",
     "Semivariogram of log Cu (ppm), azimuth 45 +/- 22.5, 18 lags of 25 m",
     18, nested(nugget(0.12), spherical(0.88, 250.0)), 18, 25.0, 420, 3.71, 0.05),
    ("nested-25.out",
     "Semivariogram of porosity (%), omnidirectional, 25 lags of 40 m",
     25, nested(nugget(1.2), spherical(3.5, 180.0), exponential(4.8, 900.0)), 25, 40.0, 560, 18.9, 0.05),
    ("lags-200.out",
     "Semivariogram of Zn (ppm), omnidirectional, 200 lags of 5 m",
     200, nested(nugget(40.0), spherical(310.0, 350.0)), 200, 5.0, 1800, 152.3, 0.06),
    ("lags-2000.out",
     "Semivariogram of elevation (m), omnidirectional, 2000 lags of 1 m",
     2000, nested(nugget(0.4), spherical(2.1, 120.0), exponential(5.5, 1400.0)), 2000, 1.0, 12000, 231.7, 0.06),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "examples")
    os.makedirs(out_dir, exist_ok=True)
    for name, title, seed, model, lags, spacing, count, mean, noise in SAMPLES:
        write_sample(os.path.join(out_dir, name), title, seed, model, lags, spacing, count, mean, noise)


if __name__ == "__main__":
    main()
