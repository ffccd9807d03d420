#!/usr/bin/python3
"""Writes scattered point data of a Gaussian field with a known geometric anisotropy, as CSV.

The field is an unconditional simulation (Cholesky factor of the covariance, fixed seed) of a
nugget plus a spherical structure whose range is longest along the major azimuth (degrees
clockwise from north) and shortest across it, on points scattered uniformly over a square.
The experimental variogram of the file shows the major direction: its variogram reaches the
sill at the major range, the one across it at the minor range.

    python3 tools/make_anisotropic_points.py [--points N] [--azimuth A] [--major R] [--minor R]
                                              [--nugget C0] [--sill C] [--size L] [--seed S] [OUTPUT]

OUTPUT "-" or none: standard output. Columns: x, y, value.
The defaults (600 points on 1000 x 1000, azimuth 30, ranges 400 and 120, nugget 0.1, sill 1)
write the data set of the README's walk-through.
"""

import argparse
import math
import sys

import numpy as np


def spherical(h):
    h = np.minimum(h, 1.0)
    return 1.5 * h - 0.5 * h ** 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="-")
    parser.add_argument("--points", type=int, default=600)
    parser.add_argument("--azimuth", type=float, default=30.0)
    parser.add_argument("--major", type=float, default=400.0)
    parser.add_argument("--minor", type=float, default=120.0)
    parser.add_argument("--nugget", type=float, default=0.1)
    parser.add_argument("--sill", type=float, default=1.0)
    parser.add_argument("--size", type=float, default=1000.0)
    parser.add_argument("--seed", type=int, default=20270102)
    args = parser.parse_args()

    rng = np.random.default_rng(args.seed)
    xy = rng.uniform(0.0, args.size, size=(args.points, 2))
    az = math.radians(args.azimuth)
    major = np.array([math.sin(az), math.cos(az)])   # clockwise from north (+y)
    minor = np.array([math.cos(az), -math.sin(az)])
    d = xy[:, None, :] - xy[None, :, :]
    h = np.sqrt((d @ major / args.major) ** 2 + (d @ minor / args.minor) ** 2)
    covariance = args.sill * (1.0 - spherical(h))
    covariance += args.nugget * np.eye(args.points)
    factor = np.linalg.cholesky(covariance + 1e-9 * np.eye(args.points))
    values = factor @ rng.standard_normal(args.points)

    out = sys.stdout if args.output == "-" else open(args.output, "w", encoding="ascii")
    out.write("x,y,value\n")
    for (x, y), v in zip(xy, values):
        out.write(f"{x:.3f},{y:.3f},{v:.5f}\n")
    if out is not sys.stdout:
        out.close()


if __name__ == "__main__":
    main()
