// Responsiveness of the window during a fitting run: the run lets the window handle its events
// only once per iteration of the minimiser, so the longest time between two of those points is
// how long the window can stay frozen (a Cancel click waits that long). One sequential run per
// benchmark iteration on the sample files, four structures, least squares. A whole run on
// lags-2000.out takes hours, so that run is cancelled, as a Cancel click would, once a number
// of starts is done (the first starts, from the short lags).
//
// Counters: max_gap_ms and p99_gap_ms over all gaps (from the click to the first event point,
// between event points, and from the last one to the end of the run); gaps; evals_max_gap, the
// objective evaluations made inside the longest gap; us_per_eval, the mean cost of one
// evaluation. evals_max_gap * us_per_eval tells how much of the longest gap is the objective:
// a gradient costs 4 evaluations per parameter (28 for the 7 parameters here), the bracketing
// 5 per doubling, and each cubic interpolation step 6 (the two candidates and the directional
// derivative at the better one), up to 1000 steps; gaps_over_100ms counts the gaps beyond the
// aim and gaps_line_search_bound those in which the line search ran to its 1000 steps.
// max_repaint_gap_ms and p99_repaint_gap_ms measure the same between any two turns the window
// gets: the event points and the repaints (keepAlive) every few evaluations in between.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MultiStart.h"
#include "core/fit/StartKind.h"
#include "core/io/VariogramReader.h"

namespace {

using Clock = std::chrono::steady_clock;

// Nugget, spherical, exponential and Gaussian; least squares.
constexpr kardel::StructureTypeSet kFourTypes{true, true, true, true, false};

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The 99th percentile of a list of gaps.
double P99(std::vector<double> gaps)
{
    const auto p = gaps.begin() + static_cast<std::ptrdiff_t>((gaps.size() - 1) * 99 / 100);
    std::nth_element(gaps.begin(), p, gaps.end());
    return *p;
}

// A callback whose event pump only records the time since the previous event point; it reads
// the evaluation count of the workspace the run minimises in.
class RecordingCallback final : public kardel::FitCallback {
public:
    RecordingCallback(const kardel::FitWorkspace& ws, std::int32_t startBudget) : FWs(ws), FStartBudget(startBudget) {}

    // An event-processing point (ProcessMessages): ends a gap of both kinds.
    void Mark()
    {
        const Clock::time_point now = Clock::now();
        const std::uint64_t evaluations = FWs.evaluations();
        if (FStarted) {
            Gaps.push_back(Milliseconds(now - FLast));
            Evaluations.push_back(evaluations - FLastEvaluations);
            RepaintGaps.push_back(Milliseconds(now - FLastRepaint));
        }
        FStarted = true;
        FLast = FLastRepaint = now;
        FLastEvaluations = evaluations;
    }

    void processEvents() override { Mark(); }
    // The repaint every few evaluations inside an iteration: ends a gap between repaints only.
    void keepAlive() override
    {
        const Clock::time_point now = Clock::now();
        RepaintGaps.push_back(Milliseconds(now - FLastRepaint));
        FLastRepaint = now;
    }
    // The Cancel click once the budget of starts is spent (0: the whole run).
    void startFinished(const kardel::StartResult&, const kardel::FitSummary&) override
    {
        if (++StartsDone == FStartBudget) cancelFlag().request();
    }

    std::int32_t StartsDone = 0;
    std::vector<double> Gaps;                 // milliseconds
    std::vector<std::uint64_t> Evaluations;   // objective evaluations inside each gap
    std::vector<double> RepaintGaps;          // milliseconds between any two of the window's turns

private:
    const kardel::FitWorkspace& FWs;
    std::int32_t FStartBudget;
    bool FStarted = false;
    Clock::time_point FLast{};
    Clock::time_point FLastRepaint{};
    std::uint64_t FLastEvaluations = 0;
};

using kardel::bench::LoadSample;

void BM_LongestEventGap(benchmark::State& state, const char* sample, std::int32_t startBudget)
{
    kardel::VariogramData data;
    if (!LoadSample(sample, data)) {
        state.SkipWithError((std::string("sample file missing or unreadable: examples/") + sample).c_str());
        return;
    }
    std::vector<double> gaps;
    std::vector<std::uint64_t> evaluations;
    std::vector<double> repaintGaps;
    std::uint64_t totalEvaluations = 0;
    double totalMs = 0;
    std::int32_t starts = 0;
    for (auto _ : state) {
        kardel::FitWorkspace ws;
        RecordingCallback host(ws, startBudget);
        const Clock::time_point start = Clock::now();
        host.Mark();  // the click
        const kardel::FitSummary summary =
            kardel::detail::RunMultiStartIn(ws, data.lags, kardel::StartPlan::Fixed(kFourTypes), {}, host);
        host.Mark();  // back in the event loop
        totalMs += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        totalEvaluations += summary.evaluations;
        gaps.insert(gaps.end(), host.Gaps.begin(), host.Gaps.end());
        evaluations.insert(evaluations.end(), host.Evaluations.begin(), host.Evaluations.end());
        repaintGaps.insert(repaintGaps.end(), host.RepaintGaps.begin(), host.RepaintGaps.end());
        starts = host.StartsDone;
        if (summary.end != (startBudget == 0 ? kardel::RunEnd::Finished : kardel::RunEnd::Cancelled)) {
            state.SkipWithError("the run ended neither finished nor cancelled as planned");
            return;
        }
    }
    if (gaps.empty()) return;
    const auto longest = std::max_element(gaps.begin(), gaps.end());
    const std::uint64_t evalsInLongest = evaluations[static_cast<std::size_t>(longest - gaps.begin())];
    const std::uint64_t mostEvals = *std::max_element(evaluations.begin(), evaluations.end());

    state.counters["max_gap_ms"] = *longest;
    state.counters["p99_gap_ms"] = P99(gaps);
    state.counters["max_repaint_gap_ms"] = *std::max_element(repaintGaps.begin(), repaintGaps.end());
    state.counters["p99_repaint_gap_ms"] = P99(repaintGaps);
    state.counters["gaps_over_100ms"] = static_cast<double>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100; }));
    // 1000 interpolation steps of 6 evaluations: the line search ran to its bound.
    state.counters["gaps_line_search_bound"] =
        static_cast<double>(std::count_if(evaluations.begin(), evaluations.end(), [](std::uint64_t e) { return e >= 6000; }));
    state.counters["starts"] = starts;
    state.counters["gaps"] = static_cast<double>(gaps.size()) / static_cast<double>(state.iterations());
    state.counters["evals_max_gap"] = static_cast<double>(evalsInLongest);
    state.counters["most_evals_gap"] = static_cast<double>(mostEvals);
    state.counters["us_per_eval"] = totalEvaluations > 0 ? 1000.0 * totalMs / static_cast<double>(totalEvaluations) : 0;
}

BENCHMARK_CAPTURE(BM_LongestEventGap, lags200, "lags-200.out", 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LongestEventGap, lags2000_first20starts, "lags-2000.out", 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
