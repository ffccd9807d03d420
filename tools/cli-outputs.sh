#!/usr/bin/env bash
# Prints every kardel-fit output on the sample and regression files (text, --json, --summary,
# both criteria, one and four threads, the joint runs, typed models, exports to stdout, batches),
# each case under a header with its exit status, the timings blanked: two builds' outputs can be
# compared byte for byte with `diff`.
# Usage: tools/cli-outputs.sh KARDEL_FIT > outputs.txt   (run from the source folder)
set -u
fit=$1
run() {
    printf '=== %s\n' "$*"
    "$fit" "$@" 2>&1
    printf '\n--- exit %s\n' "$?"
}
single=(examples/spherical-18.out examples/gaussian-20.out examples/nested-25.out examples/lags-200.out
        tests/fixtures/endless-start.out tests/fixtures/exact-model.out tests/fixtures/gaussian-ten.out
        tests/fixtures/warn-cubic.out tests/fixtures/warn-decreasing.out tests/fixtures/warn-flat-power.out
        tests/fixtures/warn-linear.out tests/fixtures/warn-negative-rising.out)
multi=(tests/fixtures/three-directions.out tests/fixtures/anisotropic-3d.out)
{
for f in "${single[@]}"; do
    for m in ls wls; do
        for j in 1 4; do
            run "$f" --method $m --jobs $j
            run "$f" --method $m --jobs $j --json
            run "$f" --method $m --jobs $j --summary
            run "$f" --method $m --jobs $j --json --summary
        done
    done
    run "$f" --export - --jobs 4
    run "$f" --lags
    run "$f" --lags --json
    run "$f" --models nugget,spherical --cc 0.2,0.8 --a ,120
    run "$f" --models nugget,spherical --cc 0.2,0.8 --a ,120 --json --method wls
    run "$f" --models nugget,spherical,exponential,gaussian,power --cc 0.1,0.2,0.3,0.2,0.1 --a ,100,50,80,1.5
    run "$f" --models spherical,power --cc 0.5,0.1 --a 40,2 --json
    run "$f" --models nugget,spherical --cc 0.2,abc --a ,120
    run "$f" --models nugget,spherical --cc 0.2,0.8 --a ,120 --export -
    if [ "$f" != examples/lags-200.out ]; then
        run "$f" --models nugget,exponential --jobs 4 --json
        run "$f" --models gaussian --jobs 4 --summary
        run "$f" --models nugget,power --jobs 4 --summary --json
        run "$f" --models nugget,spherical,exponential --jobs 4 --method wls
        run "$f" --models spherical --jobs 1 --export -
        run "$f" --models nugget,spherical,exponential --permissible --jobs 4 --json --summary
        run "$f" --models nugget,power --permissible --max-range 50 --jobs 1
    fi
done
for f in "${multi[@]}"; do
    run "$f"
    run "$f" --json
    run "$f" --lags
    run "$f" --lags --json
    for b in 1 2 3; do
        run "$f" --block $b --jobs 4
        run "$f" --block $b --jobs 4 --json --summary --method wls
        run "$f" --block $b --cc 0.2,0.8 --a ,120
    done
    for m in ls wls; do
        for j in 1 4; do
            run "$f" --directions major=1,minor=2,vertical=3 --method $m --jobs $j
            run "$f" --directions major=1,minor=2,vertical=3 --method $m --jobs $j --json
        done
    done
    run "$f" --directions major=1,minor=2,vertical=3 --angles 45,0,0 --export -
    run "$f" --directions major=1,minor=2,vertical=3 --angles 45,10,5 --json --export -
    run "$f" --directions major=2 --jobs 4
    run "$f" --directions major=1,vertical=3 --jobs 4 --json
    run "$f" --directions major=3,minor=1 --models nugget,exponential --jobs 4
    run "$f" --directions major=1,minor=2,vertical=3 --models nugget,spherical --cc 0.1,0.9 --a ,300:150:40
    run "$f" --directions major=1,vertical=3 --models nugget,spherical --cc 0.1,0.9 --a ,300::40 --json
    run "$f" --directions major=1,minor=2,vertical=3 --models nugget,power --cc 0.1,0.9 --a ,1.5 --export -
    run "$f" --directions major=1,minor=2,vertical=3 --models nugget,spherical --cc 0.1,0.9 --a ,300:x:40
    run "$f" --directions major=1,minor=2 --models nugget,power --jobs 4
    run "$f" --directions major=1,vertical=3 --models spherical,power --jobs 4 --json --export -
    run "$f" --directions major=1,minor=2 --models nugget,spherical --permissible --jobs 4 --json
    run "$f" --directions major=1,minor=2,vertical=3 --summary
    run "$f" --directions major=4
    run "$f" --directions minor=1
done
# Edge files: a title alone, one lag (no start), lags of distance 0 first, and no structure.
edge=/tmp/kardel-cli-outputs.$$
mkdir -p "$edge"
trap 'rm -rf "$edge"' EXIT
printf 'Title only\n' > "$edge/title.out"
printf 'One lag\n 1 0.0 0.5 10\n' > "$edge/one-lag.out"
printf 'Zero first\n 1 0.0 0.0 10\n 2 0.0 0.1 10\n 3 10.0 0.5 10\n 4 20.0 0.9 10\n 5 30.0 1.0 10\n' > "$edge/zero-first.out"
for f in "$edge/title.out" "$edge/one-lag.out" "$edge/zero-first.out" examples/spherical-18.out; do
    run "$f"
    run "$f" --json
    run "$f" --models ""
    run "$f" --models "" --json
    run "$f" --models nugget --summary --json
    run "$f" --export -
    run "$f" --models "" --export -
    run "$f" --models "" --cc "" --a ""
done
run tests/fixtures/three-directions.out --directions major=1,minor=2 --models ""
run tests/fixtures/three-directions.out --directions major=1,minor=2 --models "" --json
run tests/fixtures/three-directions.out --directions major=1 --models spherical,power --cc 0.5,0.1 --a 40,1.5 --json
run examples/lags-2000.out --lags --json
run examples/lags-2000.out --models nugget,spherical --cc 0.2,0.8 --a ,120
run examples/spherical-18.out --models nugget,foo
run examples/spherical-18.out --method xyz
run examples/spherical-18.out --cc 0.2
run examples/spherical-18.out --lags --export -
run examples/spherical-18.out --block 2
run no-such-file.out
run no-such-file.out --json
run "${single[@]:0:3}" "${multi[@]}" --jobs 4
run "${single[@]:0:3}" "${multi[@]}" --jobs 4 --json
run "${single[@]:0:3}" "${multi[@]}" no-such-file.out --jobs 4 --json --across-files
run "${single[@]:0:3}" "${multi[@]}" --block 2 --jobs 1 --json --method wls
} | sed -E 's/"seconds":[-0-9.eE+]+/"seconds":X/g; s/ in [-0-9.eE+]+ s$/ in X s/; s|/tmp/kardel-cli-outputs\.[0-9]+|EDGE|g'
