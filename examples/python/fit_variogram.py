#!/usr/bin/env python3
"""Fits a nested variogram model to an experimental variogram file with the kardel module.

Reads the file, fits the structures, prints the model and its GSLIB variogram lines, writes
those lines to a file, and plots the experimental points (sized by their pairs) with the model
curve and its sill when matplotlib is installed.

    PYTHONPATH=<prefix>/lib/python3/dist-packages python3 fit_variogram.py examples/spherical-18.out \\
        --models nugget,spherical --output model.wgv --plot fit.png
"""

import argparse
import sys

import numpy as np

import kardel


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", help="experimental variogram file (title line, then lag, distance, gamma, pairs)")
    parser.add_argument("--block", type=int, default=None, help="block of a file of several (from 0)")
    parser.add_argument("--models", default="nugget,spherical", help="structures to nest, comma-separated")
    parser.add_argument("--criterion", choices=("ls", "wls"), default="ls")
    parser.add_argument("--output", default="model.wgv", help="where to write the GSLIB lines")
    parser.add_argument("--plot", default=None, help="save the plot here (PNG, SVG, PDF) instead of showing it")
    args = parser.parse_args()

    block = kardel.read_block(args.file, args.block)
    fit = kardel.fit(block, models=args.models.split(","), criterion=args.criterion)

    print(f"{block.title}: {len(block)} lags")
    for s in fit.structures:
        print(f"  {s.type:<12} cc = {kardel.format_value(s.cc):<12}" + ("" if s.type == "nugget" else f" a = {kardel.format_value(s.a)}"))
    print(f"  fit error ({fit.criterion}) = {fit.error:.6g}, R² = {fit.summary['r_squared']:.4f}, "
          f"{fit.summary['starts_at_best']} of {fit.summary['starts']} starts at the best")
    for warning in fit.warnings:
        print(f"  warning: {warning}")
    print("\n".join(fit.gslib_lines()))
    kardel.write_gslib(fit, args.output)
    print(f"GSLIB lines written to {args.output}")

    try:
        import matplotlib

        if args.plot:
            matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no plot", file=sys.stderr)
        return 0

    h = np.linspace(0, block.distance.max() * 1.05, 400)
    fig, ax = plt.subplots(figsize=(7, 4.5), dpi=120)
    sizes = 12 + 60 * block.pairs / max(1, block.pairs.max())
    ax.scatter(block.distance, block.gamma, s=sizes, color="#1f4e79", label="experimental (size: pairs)", zorder=3)
    names = " + ".join(s.type for s in fit.structures)
    ax.plot(h, fit.model(h), color="#c0392b", linewidth=2, label=f"model: {names}")
    if fit.model.sill is not None:
        ax.axhline(fit.model.sill, color="grey", linestyle="--", linewidth=1, label=f"sill {fit.model.sill:.4g}")
    ax.set_xlabel("distance")
    ax.set_ylabel("variogram")
    ax.set_xlim(left=0)
    ax.set_ylim(bottom=0)
    ax.set_title(block.title, fontsize=9)
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    if args.plot:
        fig.savefig(args.plot)
        print(f"plot saved to {args.plot}")
    else:
        plt.show()
    return 0


if __name__ == "__main__":
    sys.exit(main())
