#!/usr/bin/env bash
# Installs what is missing, builds Kardel and runs every test: the developers' build (warnings as
# errors), the same tests under the sanitizers, then the users' Release build, installed into a
# temporary prefix and run from there.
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
# kardel-fit fitting a sample.
cmake --preset release >/dev/null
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
