#!/usr/bin/env python3
"""Writes a synthetic experimental variogram file of one to three directions (geometric anisotropy).

The file is what a variogram program prints for several directions: one block per direction,
each a title line (``Semivariogram tail:Primary head:Primary direction  1``) followed by one line
per lag with the lag number, the average distance, the semivariogram value, the number of pairs
and the mean tail and head values. The first lag of every block is the zero lag (distance 0,
value 0, as many pairs as data), as in the samples of tools/make_sample.py.

Every direction sees the same nested model: the nugget and the contributions are shared, each
structure has its own range in each direction. The values get deterministic noise (a fixed
seed) whose relative spread, given at 100 pairs, shrinks with the square root of the pair count,
so a joint fit should recover the ranges below.

    python3 tools/make_anisotropic.py [OPTIONS] [OUTPUT]     (OUTPUT "-" or none: standard output)

The defaults write tests/fixtures/anisotropic-3d.out:

    python3 tools/make_anisotropic.py tests/fixtures/anisotropic-3d.out
"""

import argparse
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_sample  # noqa: E402  (the structure formulas, with the fitting program's conventions)

STRUCTURES = {
    "spherical": make_sample.spherical,
    "exponential": make_sample.exponential,
    "gaussian": make_sample.gaussian,
}


def parse_structure(text):
    """TYPE:C:A_MAJOR[:A_MINOR[:A_VERTICAL]]; a missing range repeats the one before it."""
    parts = text.split(":")
    if len(parts) < 3 or len(parts) > 5 or parts[0].lower() not in STRUCTURES:
        raise argparse.ArgumentTypeError(
            f"'{text}': give TYPE:C:A_MAJOR[:A_MINOR[:A_VERTICAL]] with TYPE one of {', '.join(STRUCTURES)}")
    try:
        numbers = [float(p) for p in parts[1:]]
    except ValueError as e:
        raise argparse.ArgumentTypeError(f"'{text}': {e}") from e
    if any(not math.isfinite(x) for x in numbers) or any(a <= 0 for a in numbers[1:]):
        raise argparse.ArgumentTypeError(f"'{text}': ranges must be positive numbers")
    ranges = numbers[1:]
    while len(ranges) < 3:
        ranges.append(ranges[-1])
    return parts[0].lower(), numbers[0], ranges


def parse_numbers(text, count):
    try:
        values = [float(x) for x in text.split(",")]
    except ValueError as e:
        raise argparse.ArgumentTypeError(f"'{text}': {e}") from e
    if len(values) == 1:
        values *= count
    if len(values) != count or any(not math.isfinite(v) or v <= 0 for v in values):
        raise argparse.ArgumentTypeError(f"'{text}': give one positive number, or {count} separated by commas")
    return values


def block_lines(direction, seed, model, lags, spacing, data_count, mean, noise, scale):
    """The title and the `lags` lag lines of one direction: the zero lag, then lags - 1 lags."""
    rng = random.Random(seed * 1000 + direction)
    extent = spacing * (lags - 1)
    peak = 0.35 * extent
    total_pairs = data_count * (data_count - 1) / 2
    shape = [0.0] + [(k * spacing) * math.exp(-0.5 * ((k * spacing) / peak) ** 2) for k in range(1, lags)]
    pair_scale = 0.8 * total_pairs / sum(shape) / 3  # the pairs are shared out over the directions

    lines = [f"Semivariogram tail:Primary head:Primary direction {direction:2d}"]
    lines.append(f"{1:5d} {0.0:11.3f} {0.0:12.5f} {data_count:9d} {mean:13.5f} {mean:13.5f}")
    for k in range(1, lags):
        # Pairs do not fall evenly inside a lag, so the average distance is off its centre.
        distance = k * spacing + rng.uniform(-0.12, 0.12) * spacing
        pairs = max(1, int(round(shape[k] * pair_scale * rng.uniform(0.9, 1.1))))
        value = model(distance)
        value *= 1.0 + rng.gauss(0.0, noise) / math.sqrt(min(pairs, 2000) / 100.0)
        value = max(value, 0.0) * scale
        spread = math.sqrt(value) / math.sqrt(pairs)
        tail = mean + rng.gauss(0.0, 1.0) * spread
        head = mean + rng.gauss(0.0, 1.0) * spread
        lines.append(f"{k + 1:5d} {distance:11.3f} {value:12.5f} {pairs:9d} {tail:13.5f} {head:13.5f}")
    return lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output", nargs="?", default="-", help="the file to write (default: standard output)")
    parser.add_argument("--nugget", type=float, default=0.15, help="nugget effect (default 0.15)")
    parser.add_argument("--structure", type=parse_structure, action="append",
                        help="TYPE:C:A_MAJOR[:A_MINOR[:A_VERTICAL]], repeatable (default spherical:0.85:300:150:40)")
    parser.add_argument("--directions", type=int, choices=(1, 2, 3), default=3,
                        help="blocks to write: major, then minor, then vertical (default 3)")
    parser.add_argument("--lags", type=int, default=21, help="lags per block, the zero lag included (default 21)")
    parser.add_argument("--spacing", default="20,10,3", help="lag width of each direction (default 20,10,3)")
    parser.add_argument("--noise", type=float, default=0.02, help="relative noise at 100 pairs (default 0.02)")
    parser.add_argument("--seed", type=int, default=12, help="seed of the noise (default 12)")
    parser.add_argument("--scale", type=float, default=2.5, help="raw units: every value times this (default 2.5)")
    parser.add_argument("--data", type=int, default=900, help="number of data (default 900)")
    args = parser.parse_args(argv)
    if args.lags < 2:
        parser.error("--lags must be 2 or more")
    if args.noise < 0 or not math.isfinite(args.noise):
        parser.error("--noise must be 0 or more")
    try:
        spacing = parse_numbers(args.spacing, 3)
    except argparse.ArgumentTypeError as e:
        parser.error(f"--spacing {e}")
    structures = args.structure or [("spherical", 0.85, [300.0, 150.0, 40.0])]

    lines = []
    for d in range(args.directions):
        terms = [make_sample.nugget(args.nugget)]
        terms += [STRUCTURES[kind](c, ranges[d]) for kind, c, ranges in structures]
        lines += block_lines(d + 1, args.seed, make_sample.nested(*terms), args.lags, spacing[d], args.data, 2.31,
                             args.noise, args.scale)
    text = "\n".join(lines) + "\n"
    if args.output == "-":
        sys.stdout.write(text)
    else:
        with open(args.output, "w", newline="\n", encoding="ascii") as f:
            f.write(text)


if __name__ == "__main__":
    main()
