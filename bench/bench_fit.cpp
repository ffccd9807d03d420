// Benchmarks of the fitting engine: one objective evaluation beside a bare loop forming the same
// least-squares sum, and whole fitting runs on the sample variogram files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/MultiStart.h"
#include "core/fit/WorkerThreads.h"
#include "core/io/VariogramReader.h"
#include "core/model/Parameters.h"

namespace {

using kardel::Extended;
using kardel::MinimiserState;

// Nugget, spherical, exponential and Gaussian; the first `count` of them are fitted.
kardel::StructureList Structures()
{
    kardel::StructureList list{};
    list[0] = {kardel::StructureType::Nugget, 0, 0.1};
    list[1] = {kardel::StructureType::Spherical, 0, 0.5};
    list[2] = {kardel::StructureType::Exponential, 0, 0.25};
    list[3] = {kardel::StructureType::Gaussian, 0, 0.15};
    return list;
}

// A lag table of `lags` lags spread over [0, 300] with a smooth, noiseless variogram, and the
// workspace packed with ranges inside that span (so the spherical takes both branches).
struct ObjectiveSetup {
    explicit ObjectiveSetup(int lags, int structures)
    {
        kardel::StructureList model = Structures();
        for (std::size_t s = 1; s < 4; ++s) model[s].a = 120 + 40.0 * static_cast<double>(s);
        for (int i = 0; i < lags; ++i) {
            kardel::LagEntry* entry = nullptr;
            lagTable.add(entry);
            entry->distance = 300.0 * (i + 1) / lags;
            entry->gamma = kardel::EvaluateModel(model, 4, entry->distance) * (1 + 0.01 * std::sin(i));
            entry->pairs = 100 + i % 17;
            distance.push_back(entry->distance);
            gamma.push_back(entry->gamma);
        }
        Ws.StructureCount = structures;
        Ws.Structures = Structures();
        for (std::size_t s = 1; s < 4; ++s) Ws.Structures[s].a = 100 + 50.0 * static_cast<double>(s);
        kardel::InitMinimiser(Ws, Context());
    }

    [[nodiscard]] kardel::FitContext Context() { return {lagTable, kardel::Criterion::LeastSquares, 5, {}, Cancel}; }

    kardel::LagTable lagTable;
    std::vector<double> distance;  // the same lags as contiguous arrays, for the bare loop
    std::vector<double> gamma;
    kardel::CancelFlag Cancel;
    MinimiserState Ws;
};

// Chained: each evaluation's point depends on the value before (its first entry plus 0 times
// that value, the same number), as in the minimiser, where the next point waits for the values
// before it. Unchained, consecutive evaluations are independent and the processor overlaps the
// end of one with the start of the next.
template <bool Chained>
void FitObjectiveLoop(benchmark::State& state)
{
    ObjectiveSetup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const kardel::FitContext ctx = setup.Context();
    kardel::ParameterVector& x = setup.Ws.X;
    for (auto _ : state) {
        const double value = kardel::FitObjective(setup.Ws, ctx, x);
        benchmark::DoNotOptimize(value);
        if constexpr (Chained) x[0] += 0.0 * value;
    }
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_FitObjective(benchmark::State& state) { FitObjectiveLoop<false>(state); }
void BM_FitObjectiveChained(benchmark::State& state) { FitObjectiveLoop<true>(state); }

// The same least-squares sum in extended precision over contiguous arrays, with the parameters
// read straight from X and no checks: the floor that FitObjective is measured against. With
// LeaveOutZeroDistances it also skips the lags of zero distance, as every criterion must (the
// table here has none); Chained as for FitObjective.
template <bool LeaveOutZeroDistances, bool Chained = false>
void BareObjectiveLoop(benchmark::State& state)
{
    ObjectiveSetup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int structures = static_cast<int>(state.range(1));
    const std::size_t n = setup.distance.size();
    const double* distance = setup.distance.data();
    const double* gamma = setup.gamma.data();
    kardel::ParameterVector& x = setup.Ws.X;
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        const Extended nugget = std::fabs(x[0]);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (LeaveOutZeroDistances) {
                if (distance[i] == 0) continue;
            }
            const Extended h = distance[i];
            double m = static_cast<double>(nugget);
            if (structures > 1) {
                const Extended a = std::fabs(x[1]);
                const Extended c = x[2];
                const Extended r = h / a;
                m = static_cast<double>(m + (h < a ? c * (1.5L * h / a - 0.5L * (r * r * r)) : c));
            }
            if (structures > 2) {
                const Extended a = std::fabs(x[3]);
                m = static_cast<double>(m + x[4] * (1 - std::exp(-3 * h / a)));
            }
            if (structures > 3) {
                const Extended r = h / std::fabs(x[5]);
                m = static_cast<double>(m + x[6] * (1 - std::exp(-3 * (r * r))));
            }
            const Extended residual = static_cast<Extended>(gamma[i]) - m;
            sum = static_cast<double>(sum + residual * residual);
        }
        benchmark::DoNotOptimize(sum);
        if constexpr (Chained) x[0] += 0.0 * sum;
    }
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_BareObjectiveLoop(benchmark::State& state) { BareObjectiveLoop<false>(state); }
void BM_BareObjectiveLoopLeavingOutZeroDistances(benchmark::State& state) { BareObjectiveLoop<true>(state); }
void BM_BareObjectiveLoopChained(benchmark::State& state) { BareObjectiveLoop<false, true>(state); }

// The criterion alone on the structures FitObjective unpacks: the difference to BM_FitObjective
// is the cost of the fitting layer itself (unpacking X, counting).
void BM_LeastSquaresAlone(benchmark::State& state)
{
    ObjectiveSetup setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::span<const kardel::Structure> layout(setup.Ws.Structures.data(), static_cast<std::size_t>(setup.Ws.StructureCount));
    kardel::UnpackParameters(layout, setup.Ws.X, setup.Ws.Trial.data());  // the model FitObjective evaluates
    for (auto _ : state)
        benchmark::DoNotOptimize(kardel::LeastSquaresError(setup.Ws.Trial, setup.Ws.StructureCount, setup.lagTable));
}

// Twenty short repetitions with their minimum beside the usual statistics: on a shared machine
// the minimum is the evaluation's own time, the mean and median also carry the neighbours'.
void ObjectiveArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"lags", "structures"});
    b->Repetitions(20)->MinTime(0.05)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); });
    for (const int lags : {20, 200, 2000})
        for (const int structures : {2, 4}) b->Args({lags, structures});
}
BENCHMARK(BM_FitObjective)->Apply(ObjectiveArgs);
BENCHMARK(BM_BareObjectiveLoop)->Apply(ObjectiveArgs);
BENCHMARK(BM_BareObjectiveLoopLeavingOutZeroDistances)->Apply(ObjectiveArgs);
BENCHMARK(BM_FitObjectiveChained)->Apply(ObjectiveArgs);
BENCHMARK(BM_BareObjectiveLoopChained)->Apply(ObjectiveArgs);
BENCHMARK(BM_LeastSquaresAlone)->Apply(ObjectiveArgs);

// --- whole runs -------------------------------------------------------------------------------

using kardel::bench::LoadSample;

// The first `structures` types in table order: nugget and spherical, or nugget, spherical,
// exponential and Gaussian.
kardel::StructureTypeSet FirstTypes(int structures)
{
    kardel::StructureTypeSet types{};
    for (std::size_t i = 0; i < types.size(); ++i) types[i] = static_cast<int>(i) < structures;
    return types;
}

// How a run gets its threads: the threads kept for the program, or threads made for every run
// (and joined at its end), as a pool without kept threads would.
enum class Threads { Kept, MadePerRun };

void RunOnSample(benchmark::State& state, const char* name, int structures, int jobs, Threads threads = Threads::Kept,
                 bool permissible = false)
{
    kardel::VariogramData data;
    if (!LoadSample(name, data)) {
        state.SkipWithError((std::string("sample file missing or unreadable: examples/") + name).c_str());
        return;
    }
    std::uint64_t evaluations = 0;
    std::int32_t starts = 0;
    const kardel::StartPlan plan = kardel::StartPlan::Fixed(FirstTypes(structures));
    kardel::FitOptions options;
    options.jobs = jobs;
    options.permissible = permissible;
    for (auto _ : state) {
        kardel::FitCallback silent;
        std::optional<kardel::WorkerThreads> ownThreads;
        if (threads == Threads::MadePerRun) options.threads = &ownThreads.emplace();
        const kardel::FitSummary summary = kardel::RunMultiStart(data.lags, plan, options, silent);
        evaluations += summary.evaluations;
        starts = summary.startsMade;
        benchmark::DoNotOptimize(summary.bestError);
    }
    state.counters["starts"] = starts;
    state.counters["evals"] = static_cast<double>(evaluations) / static_cast<double>(state.iterations());
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}

int Cores()
{
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

void BM_FitRunGaussian20(benchmark::State& state) { RunOnSample(state, "gaussian-20.out", static_cast<int>(state.range(0)), 1); }
void BM_FitRunLags200(benchmark::State& state) { RunOnSample(state, "lags-200.out", 2, 1); }
void BM_FitRunLags2000(benchmark::State& state) { RunOnSample(state, "lags-2000.out", 2, 1); }
void BM_ParallelFitRunLags200(benchmark::State& state) { RunOnSample(state, "lags-200.out", 2, Cores()); }
void BM_ParallelFitRunLags2000(benchmark::State& state) { RunOnSample(state, "lags-2000.out", 2, Cores()); }

BENCHMARK(BM_FitRunGaussian20)->ArgName("structures")->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitRunLags200)->Unit(benchmark::kMillisecond);
// About 2000 starts over 2000 lags: minutes per run, so a single iteration.
BENCHMARK(BM_FitRunLags2000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ParallelFitRunLags200)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelFitRunLags2000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A whole run on a sample file, every core against one: range(0) is the number of structures
// (nugget, spherical, then exponential and Gaussian), range(1) the jobs (0: every core),
// range(2) 1 for threads made per run instead of the kept ones.
template <const char* Name>
void BM_SampleRun(benchmark::State& state)
{
    const int jobs = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    RunOnSample(state, Name, static_cast<int>(state.range(0)), jobs,
                state.range(2) == 0 ? Threads::Kept : Threads::MadePerRun);
}
constexpr char kSpherical18[] = "spherical-18.out";
constexpr char kGaussian20[] = "gaussian-20.out";
constexpr char kNested25[] = "nested-25.out";
constexpr char kLags200[] = "lags-200.out";

void SmallSampleArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"structures", "jobs", "made"});
    for (const int structures : {2, 3}) {
        b->Args({structures, 1, 0});
        b->Args({structures, 0, 0});
        b->Args({structures, 0, 1});
    }
}
BENCHMARK(BM_SampleRun<kSpherical18>)->Apply(SmallSampleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleRun<kGaussian20>)->Apply(SmallSampleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SampleRun<kNested25>)->Apply(SmallSampleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
// The default fit beside the permissible one on a sample file: range(0) structures, range(1)
// jobs (0: every core), range(2) 1 for the permissible fit.
template <const char* Name>
void BM_PermissibleSampleRun(benchmark::State& state)
{
    const int jobs = state.range(1) == 0 ? Cores() : static_cast<int>(state.range(1));
    RunOnSample(state, Name, static_cast<int>(state.range(0)), jobs, Threads::Kept, state.range(2) == 1);
}
void PermissibleArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"structures", "jobs", "permissible"});
    for (const int structures : {2, 3})
        for (const int jobs : {1, 0})
            for (const int permissible : {0, 1}) b->Args({structures, jobs, permissible});
}
BENCHMARK(BM_PermissibleSampleRun<kSpherical18>)->Apply(PermissibleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PermissibleSampleRun<kGaussian20>)->Apply(PermissibleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PermissibleSampleRun<kNested25>)->Apply(PermissibleArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Three structures on 200 lags: seconds per run on one thread.
BENCHMARK(BM_SampleRun<kLags200>)
    ->ArgNames({"structures", "jobs", "made"})
    ->Args({3, 1, 0})
    ->Args({3, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Small synthetic tables (range(0) lags, range(1) structures), one thread against every core
// (range(2) jobs, 0: every core): where the threads begin to pay.
void BM_SmallTableRun(benchmark::State& state)
{
    ObjectiveSetup setup(static_cast<int>(state.range(0)), 4);
    const kardel::StartPlan plan = kardel::StartPlan::Fixed(FirstTypes(static_cast<int>(state.range(1))));
    kardel::FitOptions options;
    options.jobs = state.range(2) == 0 ? Cores() : static_cast<int>(state.range(2));
    std::uint64_t evaluations = 0;
    for (auto _ : state) {
        kardel::FitCallback silent;
        const kardel::FitSummary summary = kardel::RunMultiStart(setup.lagTable, plan, options, silent);
        evaluations += summary.evaluations;
        benchmark::DoNotOptimize(summary.bestError);
    }
    state.counters["evals"] = static_cast<double>(evaluations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SmallTableRun)
    ->ArgNames({"lags", "structures", "jobs"})
    ->ArgsProduct({{3, 5, 8, 12, 16}, {1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

} // namespace
