#!/usr/bin/env bash
# Installs what is missing, builds Kardel and runs every test: the developers' build (warnings as
# errors), the same tests under the sanitizers, then the users' Release build, installed into a
# temporary prefix and run from there, with the example program built against the installed core.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
kardel_install_deps
kardel_comma_locale

jobs=$(nproc)
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

# The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of
# their own; any report, leaks included, fails the run (the options are in the test preset).
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# What the README installs: the Release build, installed into a fresh prefix, and the installed
# kardel-fit fitting a sample. The Python module is built here too (a plain Release build leaves
# it out), and its tests run against the installed package.
cmake --preset release -DKARDEL_BUILD_PYTHON=ON >/dev/null
cmake --build --preset release -j "$jobs"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/release --prefix "$prefix" >/dev/null
sample=examples/spherical-18.out
if ! output=$("$prefix/bin/kardel-fit" "$sample" --models nugget,spherical); then
  echo "The installed kardel-fit failed on $sample" >&2
  exit 1
fi
if ! grep -q '^Fit Error  *[0-9]' <<<"$output" || ! grep -qx 'Finished excutation of KDL' <<<"$output"; then
  printf 'The installed kardel-fit printed no fit for %s:\n%s\n' "$sample" "$output" >&2
  exit 1
fi
echo "Installed into a temporary prefix; its kardel-fit fitted $sample:"
echo "$output"
# The installed kardel-vario, from point data to the variogram that the installed kardel-fit fits.
if ! output=$("$prefix/bin/kardel-vario" tests/fixtures/meuse.csv --x x --y y --var logzinc --cutoff 1500 --width 100 |
              "$prefix/bin/kardel-fit" - --models nugget,spherical) || ! grep -q '^Fit Error  *[0-9]' <<<"$output"; then
  printf 'The installed kardel-vario | kardel-fit - failed on tests/fixtures/meuse.csv:\n%s\n' "$output" >&2
  exit 1
fi
echo "Its kardel-vario computed the variogram of tests/fixtures/meuse.csv, which kardel-fit - fitted."

# The installed headers are the core's public API alone, and each compiles on its own with
# nothing but the installed headers beside it.
for header in $(cd "$prefix/include/kardel" && find core -name '*.h' | sort); do
  if ! echo "#include \"$header\"" | c++ -std=c++20 -fsyntax-only -I"$prefix/include/kardel" -x c++ -; then
    echo "The installed header $header does not compile on its own" >&2
    exit 1
  fi
done
for internal in core/fit/FitWorkspace.h core/fit/StartKind.h core/fit/StartPool.h; do
  if [ -e "$prefix/include/kardel/$internal" ]; then
    echo "The engine's internal header $internal was installed" >&2
    exit 1
  fi
done
echo "Installed $(cd "$prefix/include/kardel" && find core -name '*.h' | wc -l) public headers, each compiling on its own."

# A program of its own, built against the installed core with find_package(Kardel), fits the same
# sample to the same best objective value and start count as the installed kardel-fit.
consumer="$prefix/consumer-build"
cmake -S examples/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$consumer" >/dev/null
consumer_output=$("$consumer/fit-sample" "$sample")
fit_json=$("$prefix/bin/kardel-fit" "$sample" --models nugget,spherical --json)
field() { grep -o "\"$1\":[^,}]*" <<<"$fit_json" | head -n 1 | cut -d: -f2; }  # the top-level key comes first
line() { awk -v key="$1" '$1 == key { print $2 }' <<<"$consumer_output"; }
# Compared as doubles: kardel-fit prints the shortest text that reads back, the example 17 digits.
if ! awk -v a="$(field best_error)" -v b="$(line best_error)" -v s="$(field starts)" -v t="$(line starts)" \
     'BEGIN { exit !(a != "" && b != "" && a + 0 == b + 0 && s != "" && s == t) }'; then
  printf 'The example built against the installed core disagrees with kardel-fit on %s:\n%s\n%s\n' \
    "$sample" "$consumer_output" "$fit_json" >&2
  exit 1
fi
echo "The example built against the installed core (find_package(Kardel)) fitted $sample alike:"
echo "$consumer_output"

# The Python module as installed: its tests import it from the prefix (not from a build tree) and
# compare it with the installed kardel-fit; the example fits a sample and writes the GSLIB lines.
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' build/release/CMakeCache.txt)
python=${python:-python3}
site="$prefix/lib/python3/dist-packages"
module=$(PYTHONPATH="$site" "$python" -c 'import kardel; print(kardel.__file__)')
case "$module" in
  "$site"/kardel/__init__.py) ;;
  *) echo "The installed kardel package was not the one imported: $module" >&2; exit 1 ;;
esac
PYTHONPATH="$site" KARDEL_FIT="$prefix/bin/kardel-fit" KARDEL_SOURCE_DIR="$PWD" \
  "$python" -m pytest -q -p no:cacheprovider tests/python
example_output=$(PYTHONPATH="$site" MPLBACKEND=Agg "$python" examples/python/fit_variogram.py "$sample" \
  --output "$prefix/example.wgv" --plot "$prefix/example.png")
echo "The installed Python module fitted $sample:"
echo "$example_output"
