// Experimental variograms of scattered points: 20,000 points with a cutoff of 0.3 of the extent
// and 1,000,000 points with a cutoff of 4.5 % of it, 15 classes, on one thread and on every core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <thread>

#include "core/variogram/ExperimentalVariogram.h"

namespace {

using namespace kardel;

// `n` points scattered uniformly over the unit square, with a value of a smooth field and noise.
const PointSet& Scattered(std::size_t n)
{
    static std::vector<std::pair<std::size_t, PointSet>> made;
    for (const auto& [count, points] : made)
        if (count == n) return points;
    std::mt19937_64 random(20270102);
    std::uniform_real_distribution<double> unit(0, 1);
    PointSet p;
    p.values.resize(1);
    p.names = {"v"};
    for (std::size_t i = 0; i < n; ++i) {
        const double x = unit(random), y = unit(random);
        p.x.push_back(x);
        p.y.push_back(y);
        p.values[0].push_back(std::sin(9 * x) * std::cos(7 * y) + 0.3 * unit(random));
    }
    made.emplace_back(n, std::move(p));
    return made.back().second;
}

int Jobs(const benchmark::State& state)
{
    return state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(1));
}

// gstat's classes: 15 of cutoff / 15, omnidirectional.
void BM_GstatClasses(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    const PointSet& points = Scattered(n);
    VariogramOptions o;
    o.rule = LagRule::Gstat;
    o.cutoff = n > 100000 ? 0.045 : 0.3;
    o.width = o.cutoff / 15;
    o.jobs = Jobs(state);
    std::int64_t pairs = 0;
    for (auto _ : state) {
        const auto blocks = ComputeVariograms(points, o);
        pairs = 0;
        for (const auto& lag : blocks[0].lags) pairs += lag.pairs;
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["threads"] = o.jobs;
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["ns_per_pair"] =
        benchmark::Counter(static_cast<double>(pairs) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_GstatClasses)->ArgNames({"points", "jobs"})->Args({20000, 1})->Args({20000, 0})
    ->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// GSLIB's classes: 15 lags of cutoff / 15 in four directions of 22.5 degrees and omnidirectional.
void BM_GslibClasses(benchmark::State& state)
{
    const PointSet& points = Scattered(static_cast<std::size_t>(state.range(0)));
    VariogramOptions o;
    o.lagCount = 15;
    o.lagDistance = 0.3 / 15.5;
    o.directions = {Direction{}};
    for (const double azimuth : {0.0, 45.0, 90.0, 135.0}) {
        Direction d;
        d.azimuth = azimuth;
        d.azimuthTolerance = 22.5;
        o.directions.push_back(d);
    }
    o.jobs = Jobs(state);
    for (auto _ : state) benchmark::DoNotOptimize(ComputeVariograms(points, o));
    state.counters["threads"] = o.jobs;
}
BENCHMARK(BM_GslibClasses)->ArgNames({"points", "jobs"})->Args({20000, 1})->Args({20000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
