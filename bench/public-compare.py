#!/usr/bin/env python3
"""Kardel's default and permissible fits beside R gstat's fit.variogram on public data sets.

Makes the variogram files (tools/public_variograms.R), fits every file with each model set and
both criteria by kardel-fit (default, then --permissible, on all cores) and by gstat
(tools/gstat_fits.R, one start), and prints a Markdown table: criterion, sill, ranges,
warnings and time of each, then the counts behind the aims. Not part of ./test.sh.

Usage: bench/public-compare.py [path/to/kardel-fit] [--repetitions N] [--out FOLDER] [--models SETS]
  SETS: model sets separated by ";" (default: nugget,spherical;nugget,exponential;nugget,power;
        nugget,spherical,exponential)
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SETS = "nugget,spherical;nugget,exponential;nugget,power;nugget,spherical,exponential"
BOUNDED = ("Nugget", "Spherical", "Exponential", "Gaussian")
# Warnings that say a model is no variogram (or is beyond the data).
NOT_PERMISSIBLE = {"negative_contribution", "non_positive_sill", "range_beyond_data"}


def kardel(fit, path, models, method, permissible, repetitions):
    """The best of `repetitions` runs: the JSON of the last, the least seconds of all."""
    args = [fit, path, "--models", models, "--method", method, "--json"] + (["--permissible"] if permissible else [])
    best = None
    for _ in range(repetitions):
        result = json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)
        if best is None or result["seconds"] < best["seconds"]:
            best = result
    rows = best["rows"]
    sill = sum(float(rows[name]["cc"]) for name in BOUNDED if name in rows and rows[name].get("cc"))
    ranges = "/".join(rows[name]["a"] for name in ("Spherical", "Exponential", "Gaussian", "Power")
                      if name in rows and rows[name].get("a"))
    codes = [w["code"] for w in best.get("warnings", [])]
    return {"criterion": best["best_error"], "sill": sill, "ranges": ranges, "warnings": codes,
            "ms": 1000 * best["seconds"], "evals": best["objective_evaluations"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kardel_fit", nargs="?", default=os.path.join(ROOT, "build/rel/cli/kardel-fit"))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--out", default=os.path.join(ROOT, "build/public-variograms"))
    parser.add_argument("--models", default=DEFAULT_SETS)
    options = parser.parse_args()
    if not shutil.which("Rscript"):
        sys.exit("Rscript with the gstat package is needed (Debian: apt-get install r-cran-gstat)")
    subprocess.run(["Rscript", os.path.join(ROOT, "tools/public_variograms.R"), options.out], check=True,
                   capture_output=True)
    files = sorted(os.path.join(options.out, f) for f in os.listdir(options.out) if f.endswith(".out"))
    gstat_lines = subprocess.run(["Rscript", os.path.join(ROOT, "tools/gstat_fits.R"), "20", options.models] + files,
                                 check=True, capture_output=True, text=True).stdout.splitlines()
    gstat = {}
    for line in gstat_lines:
        f = line.split("\t")
        if len(f) < 9:
            continue  # what gstat prints of a failed fit
        gstat[(f[0], f[1], f[2])] = {"criterion": float(f[3]) if f[3] != "NA" else None, "sill": f[4], "ranges": f[5],
                                     "warnings": f[6], "permissible": f[7] == "TRUE",
                                     "ms": float(f[8]) if f[8] != "NA" else None}

    print("| file | models | method | default: criterion, sill, ranges, warnings, ms (evals) "
          "| permissible: criterion, sill, ranges, warnings, ms (evals) | gstat: criterion, sill, ranges, warnings, ms |")
    print("|---|---|---|---|---|---|")
    counts = {"power_wls_files": 0, "power_wls_at_or_below": 0, "power_ls_at_or_below": 0,
              "permissible_clean": 0, "permissible_fits": 0, "beats_permissible_gstat": 0, "permissible_gstat": 0,
              "evaluation_ratios": [], "missed": []}
    for path in files:
        name = os.path.basename(path)
        real = name != "clustered.out" and not name.endswith("-km.out")
        for models in options.models.split(";"):
            for method in ("ls", "wls"):
                d = kardel(options.kardel_fit, path, models, method, False, options.repetitions)
                p = kardel(options.kardel_fit, path, models, method, True, options.repetitions)
                g = gstat.get((name, models, method))
                cell = lambda r: "%.6g, %.6g, %s, %s, %.2f (%d)" % (r["criterion"], r["sill"], r["ranges"] or "-",
                                                                 " ".join(r["warnings"]) or "-", r["ms"], r["evals"])
                gcell = "-" if g is None or g["criterion"] is None else "%.6g, %s, %s, %s%s, %.2f" % (
                    g["criterion"], g["sill"], g["ranges"] or "-", g["warnings"] or "-",
                    "" if g["permissible"] else " (not permissible)", g["ms"] or 0)
                print("| %s | %s | %s | %s | %s | %s |" % (name, models, method, cell(d), cell(p), gcell))
                counts["evaluation_ratios"].append(p["evals"] / max(1, d["evals"]))
                if real:
                    counts["permissible_fits"] += 1
                    if not NOT_PERMISSIBLE.intersection(p["warnings"]):
                        counts["permissible_clean"] += 1
                    if g is not None and g["criterion"] is not None and g["permissible"]:
                        counts["permissible_gstat"] += 1
                        if p["criterion"] <= g["criterion"] * (1 + 1e-6):
                            counts["beats_permissible_gstat"] += 1
                        else:
                            counts["missed"].append("permissible above a permissible gstat fit: %s %s %s %.9g > %.9g" % (
                                name, models, method, p["criterion"], g["criterion"]))
                    if models == "nugget,power" and g is not None and g["criterion"] is not None:
                        at_or_below = d["criterion"] <= g["criterion"] * (1 + 1e-6)
                        if not at_or_below:
                            counts["missed"].append("nugget + power above gstat: %s %s %.9g > %.9g" % (
                                name, method, d["criterion"], g["criterion"]))
                        if method == "wls":
                            counts["power_wls_files"] += 1
                            counts["power_wls_at_or_below"] += at_or_below
                        else:
                            counts["power_ls_at_or_below"] += at_or_below
    ratios = sorted(counts.pop("evaluation_ratios"))
    missed = counts.pop("missed")
    print()
    print("permissible / default evaluations: median %.3f, largest %.3f" % (ratios[len(ratios) // 2], ratios[-1]))
    for key, value in counts.items():
        print("%s: %s" % (key, value))
    for line in missed:
        print(line)


if __name__ == "__main__":
    main()
