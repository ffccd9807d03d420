#!/usr/bin/env python3
"""A fit from Python against the same fit in kardel-fit, in-process seconds, rounds alternating.

    bench/python-vs-cli.py BUILD_DIR FILE [--models nugget,spherical] [--criterion ls] [--jobs N] [--rounds R]

BUILD_DIR is a build with -DKARDEL_BUILD_PYTHON=ON (its python/ holds the package, cli/ kardel-fit).
kardel-fit's figure is its --json "seconds" (the run, measured inside the process); the Python
figure is the wall time of the kardel.fit call (the normalisation, the run, the report and the
conversion to Python objects), in a process that has fitted before, as a script fitting many
files is. Prints the median of each, their ratio and the run alone inside the Python call.
"""

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import time


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("file")
    parser.add_argument("--models", default="nugget,spherical")
    parser.add_argument("--criterion", default="ls")
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--rounds", type=int, default=10)
    args = parser.parse_args()
    build = pathlib.Path(args.build)
    sys.path.insert(0, str(build / "python"))
    import kardel

    block = kardel.read_variogram(args.file)[0]
    models = args.models.split(",")
    command = [str(build / "cli" / "kardel-fit"), args.file, "--models", args.models, "--method", args.criterion,
               "--jobs", str(args.jobs), "--json"]
    kardel.fit(block, models=models, criterion=args.criterion, jobs=args.jobs)  # warm: threads made, pages touched
    cli, python, inner = [], [], []
    for _ in range(args.rounds):
        out = json.loads(subprocess.run(command, capture_output=True, text=True, check=True).stdout)
        cli.append(out["seconds"])
        started = time.perf_counter()
        fit = kardel.fit(block, models=models, criterion=args.criterion, jobs=args.jobs)
        python.append(time.perf_counter() - started)
        inner.append(fit.summary["seconds"])
        if fit.error != out["best_error"]:
            raise SystemExit(f"the digits differ: {fit.error!r} against {out['best_error']!r}")
    c, p, i = statistics.median(cli), statistics.median(python), statistics.median(inner)
    print(f"{pathlib.Path(args.file).name} {args.models} {args.criterion} jobs={args.jobs} rounds={args.rounds}")
    print(f"  kardel-fit {c * 1e3:.3f} ms (min {min(cli) * 1e3:.3f}), Python call {p * 1e3:.3f} ms "
          f"(min {min(python) * 1e3:.3f}; the run inside it {i * 1e3:.3f} ms): Python / kardel-fit = {p / c:.3f} "
          f"(minima {min(python) / min(cli):.3f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
