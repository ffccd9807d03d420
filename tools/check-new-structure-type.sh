#!/bin/sh
# Shows that a structure type is added in three files: applies tools/linear-structure.patch (a
# "Linear" type: its row in core/model/StructureType.h, its formula in
# core/model/VariogramModelInline.h, a test) to a scratch worktree of HEAD, checks that it touches
# exactly three files, builds the core, the shell and kardel-fit with it and runs its test.
# Usage: tools/check-new-structure-type.sh [build options passed to cmake]
set -eu
root=$(git rev-parse --show-toplevel)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kardel-linear.XXXXXX")
cleanup() { git -C "$root" worktree remove --force "$scratch/src" >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT INT TERM
git -C "$root" worktree add --quiet --detach "$scratch/src" HEAD
cd "$scratch/src"
git apply "$root/tools/linear-structure.patch"
files=$(git diff --name-only | wc -l)
if [ "$files" -ne 3 ]; then
    echo "check-new-structure-type: the patch touches $files files, not 3" >&2
    git diff --stat >&2
    exit 1
fi
cmake -S . -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARDEL_BUILD_GUI=OFF -DWARNINGS_AS_ERRORS=ON \
      -DKARDEL_BUILD_TESTS=ON -DKARDEL_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$scratch/build" -j "${JOBS:-8}" --target kardel_core kardel_shell kardel-fit core_model_tests
"$scratch/build/tests/core_model_tests" --gtest_filter='LinearStructureTest.*:StructureTypeTest.*:ParametersTest.*'
# kardel-fit takes the new type by its table name, with no change of its own.
"$scratch/build/cli/kardel-fit" examples/spherical-18.out --models nugget,linear --jobs 1 --json >/dev/null
echo "check-new-structure-type: a new structure type takes 3 files"
