// Where the starts of a run are minimised: one workspace per window's run or per worker thread,
// holding the minimiser's state (MinimiserState.h) out of the callers' reach.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/data/LagTable.h"
#include "core/fit/FitCallback.h"
#include "core/fit/StartOutcome.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"

namespace kardel {

struct DirectionalProblem;

// What a minimisation needs beside its workspace: the data, the criterion, the event pump and
// the cancel flag that a Cancel click raises.
struct FitContext {
    const LagTable& lags;
    Criterion Method = Criterion::LeastSquares;
    int RoundDigits = 5;
    std::function<void()> ProcessMessages;  // may be empty
    const CancelFlag& Cancel;
    // May be empty. Called every KeepAliveInterval(lags.count()) objective evaluations, so
    // that a window can repaint (and take a Cancel click) during a long line search; it must not
    // touch the workspace, the lag table or the criterion.
    std::function<void()> KeepResponsive = {};
    std::int32_t LineSearchIterations = 1000;  // bound on the interpolation steps of a line search
    // Set for the joint fit over several directions: the parameter vector then has the joint
    // layout and the objective sums the criterion over the used directions. Null for the fit of
    // one lag table (`lags`).
    const DirectionalProblem* Directions = nullptr;
};

struct MinimiserState;

class FitWorkspace {
public:
    static constexpr std::int32_t kDefaultMaxIterations = 10000;

    // A workspace whose starts end after at most `maxIterations` iterations each.
    explicit FitWorkspace(std::int32_t maxIterations = kDefaultMaxIterations);
    ~FitWorkspace();
    FitWorkspace(const FitWorkspace&) = delete;
    FitWorkspace& operator=(const FitWorkspace&) = delete;

    // The bound on the iterations of every start minimised here.
    [[nodiscard]] std::int32_t maxIterations() const;

    // The objective evaluations of every start minimised here so far, the running one's
    // included: a caller may show them while a start runs (from its callback).
    [[nodiscard]] std::uint64_t evaluations() const;

    // Minimises the quasi-Newton fit from `start` on the data of `ctx` (ctx.Directions: the joint
    // fit, whose start `start` is along Major): how it ended, the vector it reached and the
    // evaluations it took. `onIterating` (may be empty) is called once the start values have
    // their value. Arithmetic errors of the objective propagate.
    StartOutcome minimise(const FitContext& ctx, const NestedModel& start, const std::function<void()>& onIterating);

    // Counts `n` evaluations of a minimiser of its own (the permissible fit's) into evaluations().
    void countEvaluations(std::uint64_t n);

private:
    std::unique_ptr<MinimiserState> state_;  // large: kept off the thread's stack
};

} // namespace kardel
