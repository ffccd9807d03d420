// Benchmarks of the joint fit over several directions: one objective evaluation over one, two or
// three directions, and whole joint runs on three directions of 20 lags (time, objective
// evaluations, and what more jobs gain).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fit/DirectionalFit.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/MultiStart.h"
#include "core/io/VariogramBlocks.h"
#include "core/io/VariogramReader.h"

namespace {

using namespace kardel;

// tests/fixtures/anisotropic-3d.out (tools/make_anisotropic.py with its defaults): three blocks,
// each the zero lag and 20 lags.
const std::vector<VariogramBlock>& Blocks()
{
    static const std::vector<VariogramBlock> blocks =
        ReadVariogramBlocks(ReadWholeFile(std::string(KARDEL_SOURCE_DIR) + "/tests/fixtures/anisotropic-3d.out"));
    return blocks;
}

// The data of the first `roles` directions: Major; Major and Minor; all three.
DirectionalData DataOf(int roles)
{
    const std::vector<VariogramBlock>& blocks = Blocks();
    std::array<std::span<const LagEntry>, kRoleCount> raw{};
    std::array<bool, kRoleCount> used{};
    for (std::size_t r = 0; r < static_cast<std::size_t>(roles); ++r) {
        raw[r] = blocks[r].lags;
        used[r] = true;
    }
    return {raw, used};
}

// Nugget and spherical, or nugget, spherical and exponential.
StructureTypeSet FirstTypes(int structures)
{
    StructureTypeSet types{};
    for (std::size_t i = 0; i < types.size(); ++i) types[i] = static_cast<int>(i) < structures;
    return types;
}

int Cores()
{
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// One objective evaluation of the start of lag 5: range(0) directions, range(1) structures.
// With one direction, the joint objective beside the objective of one table (range(0) = 0).
void BM_JointObjective(benchmark::State& state)
{
    const int roles = static_cast<int>(std::max<std::int64_t>(state.range(0), 1));
    const DirectionalData data = DataOf(roles);
    const StructureTypeSet types = FirstTypes(static_cast<int>(state.range(1)));
    CancelFlag cancel;
    DirectionalProblem problem{data, BuildDirectionalStartModel(types, data, 5)};
    FitContext ctx{data.lags(Role::Major), Criterion::LeastSquares, 5, {}, cancel};
    if (state.range(0) > 0) ctx.Directions = &problem;
    MinimiserState ws;
    const NestedModel start = problem.start.along(Role::Major);
    ws.Structures = start.structures;
    ws.StructureCount = start.count;
    InitMinimiser(ws, ctx);
    for (auto _ : state) benchmark::DoNotOptimize(FitObjective(ws, ctx, ws.X));
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JointObjective)->ArgNames({"directions", "structures"})->ArgsProduct({{0, 1, 2, 3}, {2, 3}});

// A whole joint run: range(0) directions, range(1) structures, range(2) jobs (0: every core).
void BM_JointRun(benchmark::State& state)
{
    const DirectionalData data = DataOf(static_cast<int>(state.range(0)));
    const StartPlan plan = StartPlan::Fixed(FirstTypes(static_cast<int>(state.range(1))));
    FitOptions options;
    options.jobs = state.range(2) == 0 ? Cores() : static_cast<int>(state.range(2));
    std::uint64_t evaluations = 0;
    std::int32_t starts = 0;
    for (auto _ : state) {
        FitCallback silent;
        const DirectionalSummary summary = RunDirectionalMultiStart(data, plan, options, silent);
        evaluations += summary.run.evaluations;
        starts = summary.run.startsMade;
        benchmark::DoNotOptimize(summary.run.bestError);
    }
    state.counters["starts"] = starts;
    state.counters["evals"] = static_cast<double>(evaluations) / static_cast<double>(state.iterations());
    state.counters["evals/s"] = benchmark::Counter(static_cast<double>(evaluations), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JointRun)
    ->ArgNames({"directions", "structures", "jobs"})
    ->ArgsProduct({{1, 3}, {2, 3}, {1, 2, 4, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
