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
using kardel::TLagEntry;
using kardel::TModelStructure;
using kardel::TStructureList;

// Distances at which single structures are evaluated, cycled so nothing folds to a constant.
constexpr int kDistances = 64;

std::vector<double> Distances()
{
    std::vector<double> h(kDistances);
    for (int i = 0; i < kDistances; ++i) h[static_cast<std::size_t>(i)] = 0.37 + 0.61 * i;
    return h;
}

void EvaluateOne(benchmark::State& state, TModelStructure structure)
{
    TStructureList list{};
    list[0] = structure;
    const std::vector<double> h = Distances();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kardel::EvaluateModel(list, 1, h[i]));
        i = (i + 1) % kDistances;
    }
}

void BM_EvaluateNugget(benchmark::State& state) { EvaluateOne(state, {kardel::mtNugget, 0, 0.2}); }
void BM_EvaluateSpherical(benchmark::State& state) { EvaluateOne(state, {kardel::mtSpherical, 30, 0.5}); }
void BM_EvaluateExponential(benchmark::State& state) { EvaluateOne(state, {kardel::mtExponential, 12, 0.3}); }
void BM_EvaluateGaussian(benchmark::State& state) { EvaluateOne(state, {kardel::mtGaussian, 20, 0.4}); }
void BM_EvaluatePowerFractional(benchmark::State& state) { EvaluateOne(state, {kardel::mtPower, 1.5, 0.01}); }
void BM_EvaluatePowerIntegral(benchmark::State& state) { EvaluateOne(state, {kardel::mtPower, 2, 0.001}); }
BENCHMARK(BM_EvaluateNugget);
BENCHMARK(BM_EvaluateSpherical);
BENCHMARK(BM_EvaluateExponential);
BENCHMARK(BM_EvaluateGaussian);
BENCHMARK(BM_EvaluatePowerFractional);
BENCHMARK(BM_EvaluatePowerIntegral);

// The nested model of the criterion benchmarks: nugget, spherical, exponential and Gaussian.
constexpr int kNested = 4;
TStructureList NestedModel()
{
    TStructureList list{};
    list[0] = {kardel::mtNugget, 0, 0.1};
    list[1] = {kardel::mtSpherical, 40, 0.4};
    list[2] = {kardel::mtExponential, 25, 0.3};
    list[3] = {kardel::mtGaussian, 60, 0.2};
    return list;
}

// An experimental variogram of n lags out to a distance of 100, normalised to a largest value
// of 1, with a lag of zero distance first as many calculations write one.
struct TLags {
    kardel::Tlag Table;
    std::vector<double> Distance, Gamma;
    std::vector<std::int32_t> Pairs;

    explicit TLags(std::int32_t n)
    {
        for (std::int32_t i = 0; i < n; ++i) {
            TLagEntry* e = nullptr;
            Table.Add(e);
            e->Distance = 100.0 * i / n;
            e->Gamma = 1 - std::exp(-e->Distance / 30) * (0.9 + 0.05 * std::sin(i));
            e->Pairs = 50 + (i * 37) % 400;
            Distance.push_back(e->Distance);
            Gamma.push_back(e->Gamma);
            Pairs.push_back(e->Pairs);
        }
    }
};

// The model formulas again, unchecked: no test for zero divisors, infinities or NaNs.
inline double BareModel(const TStructureList& s, int count, double h)
{
    double sum = 0;
    const Extended hx = h;
    for (int k = 0; k < count; ++k) {
        const Extended a = s[static_cast<std::size_t>(k)].A;
        const Extended c = s[static_cast<std::size_t>(k)].C;
        Extended term = 0;
        switch (s[static_cast<std::size_t>(k)].ModelType) {
        case kardel::mtNugget: term = c; break;
        case kardel::mtSpherical:
            if (hx < a) {
                const Extended r = hx / a;
                term = c * ((1.5L * hx) / a - 0.5L * (r * (r * r)));
            } else {
                term = c;
            }
            break;
        case kardel::mtExponential: term = c * (1 - std::exp((-3 * hx) / a)); break;
        case kardel::mtGaussian: {
            const Extended r = hx / a;
            term = c * (1 - std::exp(-3 * (r * r)));
            break;
        }
        default: continue;
        }
        sum = static_cast<double>(sum + term);
    }
    return sum;
}

void BM_LeastSquares(benchmark::State& state)
{
    const TLags lags(static_cast<std::int32_t>(state.range(0)));
    const TStructureList model = NestedModel();
    for (auto _ : state) benchmark::DoNotOptimize(kardel::LeastSquaresError(model, kNested, lags.Table));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareLeastSquares(benchmark::State& state)
{
    const TLags lags(static_cast<std::int32_t>(state.range(0)));
    const TStructureList model = NestedModel();
    const std::size_t n = lags.Distance.size();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (lags.Distance[i] == 0) continue;
            const double m = BareModel(model, kNested, lags.Distance[i]);
            const Extended d = static_cast<Extended>(lags.Gamma[i]) - m;
            sum = static_cast<double>(sum + d * d);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WeightedLeastSquares(benchmark::State& state)
{
    const TLags lags(static_cast<std::int32_t>(state.range(0)));
    const TStructureList model = NestedModel();
    for (auto _ : state) benchmark::DoNotOptimize(kardel::WeightedLeastSquaresError(model, kNested, lags.Table));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BareWeightedLeastSquares(benchmark::State& state)
{
    const TLags lags(static_cast<std::int32_t>(state.range(0)));
    const TStructureList model = NestedModel();
    const std::size_t n = lags.Distance.size();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (lags.Distance[i] == 0) continue;
            const double m = BareModel(model, kNested, lags.Distance[i]);
            if (lags.Gamma[i] == 0) continue;
            const Extended r = 1 - lags.Gamma[i] / static_cast<Extended>(m);
            sum = static_cast<double>(sum + static_cast<Extended>(lags.Pairs[i]) * (r * r));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_BareLeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_WeightedLeastSquares)->Arg(20)->Arg(1000);
BENCHMARK(BM_BareWeightedLeastSquares)->Arg(20)->Arg(1000);

} // namespace
