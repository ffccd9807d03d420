// Benchmarks of the model evaluation and the two fit criteria, beside a bare loop that forms
// the same sums without any of the checked arithmetic.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/model/Criteria.h"
#include "core/data/LagTable.h"
#include "core/model/VariogramModel.h"

namespace {

using kardel::Extended;
using kardel::LagEntry;
using kardel::Structure;
using kardel::StructureList;

// Distances at which single structures are evaluated, cycled so nothing folds to a constant.
constexpr int kDistances = 64;

// Steps evenly from 0.37 to 0.37 + 0.61 * 63 = 38.8, so zero is left out. Against the spherical
// range of 30 used below, the first 49 distances take the curved branch and the last 15 the flat
// one.
std::vector<double> Distances()
{
    std::vector<double> h(kDistances);
    for (int i = 0; i < kDistances; ++i) h[static_cast<std::size_t>(i)] = 0.37 + 0.61 * i;
    return h;
}

// Puts the structure in slot 0 and passes a count of 1, so the other slots of the list are not
// part of the model. The time per iteration also includes loading the distance and advancing the
// index.
void EvaluateOne(benchmark::State& state, Structure structure)
{
    StructureList list{};
    list[0] = structure;
    const std::vector<double> h = Distances();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kardel::EvaluateModel(list, 1, h[i]));
        // kDistances is a constant power of two and i is unsigned, so the wrap can be done with a
        // bit mask instead of a division that would weigh on the timing.
        i = (i + 1) % kDistances;
    }
}

void BM_EvaluateNugget(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Nugget, 0, 0.2}); }
void BM_EvaluateSpherical(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Spherical, 30, 0.5}); }
void BM_EvaluateExponential(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Exponential, 12, 0.3}); }
void BM_EvaluateGaussian(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Gaussian, 20, 0.4}); }
void BM_EvaluatePowerFractional(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Power, 1.5, 0.01}); }
void BM_EvaluatePowerIntegral(benchmark::State& state) { EvaluateOne(state, {kardel::StructureType::Power, 2, 0.001}); }
BENCHMARK(BM_EvaluateNugget);
BENCHMARK(BM_EvaluateSpherical);
BENCHMARK(BM_EvaluateExponential);
BENCHMARK(BM_EvaluateGaussian);
BENCHMARK(BM_EvaluatePowerFractional);
BENCHMARK(BM_EvaluatePowerIntegral);

// The nested model of the criterion benchmarks: nugget, spherical, exponential and Gaussian.
constexpr int kNested = 4;
// Fills exactly kNested slots; the two must change together. The contributions 0.1 + 0.4 + 0.3 +
// 0.2 add up to 1, the level that the gammas of BenchLags approach.
StructureList NestedModel()
{
    StructureList list{};
    list[0] = {kardel::StructureType::Nugget, 0, 0.1};
    list[1] = {kardel::StructureType::Spherical, 40, 0.4};
    list[2] = {kardel::StructureType::Exponential, 25, 0.3};
    list[3] = {kardel::StructureType::Gaussian, 60, 0.2};
    return list;
}

// An experimental variogram of n lags out to a distance of 100, normalised to a largest value
// of 1, with a lag of zero distance first as many calculations write one.
struct BenchLags {
    kardel::LagTable Table;
    // The same values as in Table, index for index, so that the bare loops read plain arrays.
    std::vector<double> distance, gamma;
    std::vector<std::int32_t> pairs;

    explicit BenchLags(std::int32_t n)
    {
        for (std::int32_t i = 0; i < n; ++i) {
            LagEntry* e = nullptr;
            // add points e at the new entry, so it has to come before the writes through e.
            Table.add(e);
            // Lag 0 gets distance 0 and gamma 1 - 0.9 = 0.1. The last lag stays one step short of
            // 100: with n = 20 it lies at 95.
            e->distance = 100.0 * i / n;
            e->gamma = 1 - std::exp(-e->distance / 30) * (0.9 + 0.05 * std::sin(i));
            e->pairs = 50 + (i * 37) % 400;
            distance.push_back(e->distance);
            gamma.push_back(e->gamma);
            pairs.push_back(e->pairs);
        }
    }
};

// The model formulas again, unchecked: no test for zero divisors, infinities or NaNs.
inline double BareModel(const StructureList& s, int count, double h)
{
    double sum = 0;
    const Extended hx = h;
    for (int k = 0; k < count; ++k) {
        const Extended a = s[static_cast<std::size_t>(k)].a;
        const Extended c = s[static_cast<std::size_t>(k)].c;
        Extended term = 0;
        switch (s[static_cast<std::size_t>(k)].type) {
        case kardel::StructureType::Nugget: term = c; break;
        case kardel::StructureType::Spherical:
            // With a = 40, c = 0.4 and hx = 20, r is 0.5 and the term is 0.4 * (0.75 - 0.0625) =
            // 0.275. At hx = a both branches would give c.
            if (hx < a) {
                const Extended r = hx / a;
                term = c * ((1.5L * hx) / a - 0.5L * (r * (r * r)));
            } else {
                term = c;
            }
            break;
        case kardel::StructureType::Exponential: term = c * (1 - std::exp((-3 * hx) / a)); break;
        case kardel::StructureType::Gaussian: {
            const Extended r = hx / a;
            term = c * (1 - std::exp(-3 * (r * r)));
            break;
        }
        // Skips the addition below, so a type without a case here, such as Power, contributes
        // nothing to the sum.
        default: continue;
        }
        // Each term is formed in Extended, but the running sum is rounded to double after every
        // structure.
        sum = static_cast<double>(sum + term);
    }
    return sum;
}

void BM_LeastSquares(benchmark::State& state)
{
    const BenchLags lags(static_cast<std::int32_t>(state.range(0)));
    const StructureList model = NestedModel();
    for (auto _ : state) benchmark::DoNotOptimize(kardel::LeastSquaresError(model, kNested, lags.Table));
    // Counts every lag of the table, including the one at distance zero, so the rates of all four
    // criterion benchmarks share one base.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareLeastSquares(benchmark::State& state)
{
    const BenchLags lags(static_cast<std::int32_t>(state.range(0)));
    const StructureList model = NestedModel();
    const std::size_t n = lags.distance.size();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Drops lag 0 of BenchLags, which leaves 19 of 20 lags in the sum.
            if (lags.distance[i] == 0) continue;
            const double m = BareModel(model, kNested, lags.distance[i]);
            // Widening gamma first makes the subtraction and the square run in Extended.
            const Extended d = static_cast<Extended>(lags.gamma[i]) - m;
            sum = static_cast<double>(sum + d * d);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WeightedLeastSquares(benchmark::State& state)
{
    const BenchLags lags(static_cast<std::int32_t>(state.range(0)));
    const StructureList model = NestedModel();
    for (auto _ : state) benchmark::DoNotOptimize(kardel::WeightedLeastSquaresError(model, kNested, lags.Table));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareWeightedLeastSquares(benchmark::State& state)
{
    const BenchLags lags(static_cast<std::int32_t>(state.range(0)));
    const StructureList model = NestedModel();
    const std::size_t n = lags.distance.size();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (lags.distance[i] == 0) continue;
            const double m = BareModel(model, kNested, lags.distance[i]);
            // Tested after the model call, so a lag with zero gamma still costs a full evaluation.
            if (lags.gamma[i] == 0) continue;
            // The residual is relative to the model: gamma 0.4 against m = 0.5 gives r = 0.2, and
            // 100 pairs then add 4. The nugget keeps m at 0.1 or more here, so the division is
            // defined.
            const Extended r = 1 - lags.gamma[i] / static_cast<Extended>(m);
            sum = static_cast<double>(sum + static_cast<Extended>(lags.pairs[i]) * (r * r));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Checked and bare versions take the same sizes, so their results can be compared row by row.
BENCHMARK(BM_LeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_BareLeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_WeightedLeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_BareWeightedLeastSquares)->Arg(20)->Arg(1000);

} // namespace
