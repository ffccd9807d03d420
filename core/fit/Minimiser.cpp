// Davidon-Fletcher-Powell quasi-Newton minimisation of the fitting objective from one start.
#include <cmath>
#include <memory>

#include "core/data/Errors.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/Objectives.h"

namespace kardel {

bool RelativeChangeReaches(double F, double Fref, double tolerance)
{
    if (Fref == 0) return F != 0;
    return std::fabs(Divide(static_cast<Extended>(F) - Fref, Fref)) >= tolerance;
}

bool UpdateInverseHessian(MinimiserState& ws, double alpha)
{
    const auto n = static_cast<std::size_t>(ws.ParamCount);
    // HY from the rows of InverseHessian, and yHy.
    ParameterVector HY{};
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j)
            sum = Store(sum + static_cast<Extended>(ws.InverseHessian[i][j]) * ws.GradientChange[j]);
        HY[i] = sum;
    }
    double yHy = 0;
    for (std::size_t i = 0; i < n; ++i) yHy = Store(yHy + static_cast<Extended>(HY[i]) * ws.GradientChange[i]);
    if (yHy == 0) return false;

    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) ws.UpdateB[i][j] = Store(Divide(static_cast<Extended>(-HY[i]) * HY[j], yHy));

    // A step orthogonal to the gradient change breaks the update down just as yHy = 0 does.
    double dy = 0;
    for (std::size_t i = 0; i < n; ++i) dy = Store(dy + static_cast<Extended>(ws.Direction[i]) * ws.GradientChange[i]);
    if (dy == 0) return false;

    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            ws.UpdateA[i][j] = Store(Divide((static_cast<Extended>(alpha) * ws.Direction[i]) * ws.Direction[j], dy));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            ws.InverseHessian[i][j] =
                Store((static_cast<Extended>(ws.InverseHessian[i][j]) + ws.UpdateA[i][j]) + ws.UpdateB[i][j]);
    return true;
}

namespace {

// Makes every objective evaluation look at the cancel flag while it lives.
class RunningWatch {
public:
    explicit RunningWatch(MinimiserState& ws) : FWs(ws) { FWs.WatchRunning = true; }
    ~RunningWatch() { FWs.WatchRunning = false; }
    RunningWatch(const RunningWatch&) = delete;
    RunningWatch& operator=(const RunningWatch&) = delete;

private:
    MinimiserState& FWs;
};

// Lets the objective take the values it knows while one start runs; they are forgotten when it
// ends, for the state may serve another start, layout or criterion next.
class KnownObjectivesWatch {
public:
    explicit KnownObjectivesWatch(MinimiserState& ws) : FWs(ws)
    {
        ForgetKnownObjectives(FWs);
        FWs.RemembersObjectives = true;
    }
    ~KnownObjectivesWatch()
    {
        FWs.RemembersObjectives = false;
        ForgetKnownObjectives(FWs);
    }
    KnownObjectivesWatch(const KnownObjectivesWatch&) = delete;
    KnownObjectivesWatch& operator=(const KnownObjectivesWatch&) = delete;

private:
    MinimiserState& FWs;
};

// The iterations of one start from the start-up's F, the objective value at X. F changes only
// together with X, so that it still belongs to X when a cancel ends an iteration half-way.
template <MinimisedObjective Objective>
double Iterate(Objective& objective, MinimiserState& ws, const FitContext& ctx, double& F)
{
    double Fref = F;
    const auto n = static_cast<std::size_t>(ws.ParamCount);
    for (std::int64_t iteration = 0;; ++iteration) {
        // The only point where the window handles events: a Cancel click raises the flag.
        if (ctx.ProcessMessages) ctx.ProcessMessages();
        if (ctx.Cancel.requested()) {
            ws.End = StartEnd::Cancelled;
            return F;
        }
        // A start that does not settle ends as a cancel of that start alone would leave it.
        if (iteration >= ws.MaxIterations) {
            ws.End = StartEnd::IterationLimit;
            return F;
        }

        // Direction from the columns of InverseHessian, and its squared length.
        double s2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0;
            for (std::size_t j = 0; j < n; ++j)
                sum = Store(sum + static_cast<Extended>(ws.InverseHessian[j][i]) * ws.Gradient[j]);
            ws.Direction[i] = -sum;
            s2 = Store(s2 + static_cast<Extended>(ws.Direction[i]) * ws.Direction[i]);
        }

        // Weighted least squares searches along the unit direction; s2 keeps the unscaled length.
        if (Info(ctx.Method).unitDirection) {
            if (s2 == 0) {  // no direction left: converged
                ws.End = StartEnd::DirectionVanished;
                return F;
            }
            const Extended length = Sqrt(s2);
            for (std::size_t i = 0; i < n; ++i) ws.Direction[i] = Store(Divide(ws.Direction[i], length));
        }

        // Step along the direction; X moves only once its value is known.
        const double alpha = SearchLine(objective, ws, ctx, 0.25);
        ParameterVector next = ws.X;
        for (std::size_t i = 0; i < n; ++i)
            next[i] = Store(static_cast<Extended>(ws.X[i]) + static_cast<Extended>(alpha) * ws.Direction[i]);
        F = ObjectiveAt(objective, ws, ctx, next);
        ws.X = next;

        // Convergence: a small relative change with a short direction. The reference value moves
        // only with a change that is not small.
        if (RelativeChangeReaches(F, Fref, ws.Tolerance)) {
            Fref = F;
        } else if (Sqrt(s2) < ws.Tolerance) {
            ws.End = StartEnd::Converged;
            return F;
        }

        // New gradient and the DFP update of InverseHessian.
        GradientAt(objective, ws, ctx);
        if (!UpdateInverseHessian(ws, alpha)) {
            ws.End = StartEnd::UpdateBrokeDown;
            return F;
        }
    }
}

// The start-up and the iterations of MinimiseFromStart on the objective of ctx.
template <MinimisedObjective Objective>
double Minimise(Objective& objective, MinimiserState& ws, const FitContext& ctx,
                const std::function<void()>& onIterating)
{
    double F = ObjectiveAt(objective, ws, ctx, ws.X);
    // Once the start has a value it can be cancelled: the run shows its Cancel state here, so
    // that a cancel during a long start-up gradient is taken as well.
    if (onIterating) onIterating();

    // From here on every objective evaluation looks at the cancel flag; X and F always stay a pair whose
    // value was computed in full, so that a cancel anywhere leaves what a cancel between
    // iterations leaves (before the first iteration: the start values and their value).
    const RunningWatch watch(ws);
    try {
        GradientAt(objective, ws, ctx);
        return Iterate(objective, ws, ctx, F);
    } catch (const StartCancelled&) {
        ws.End = StartEnd::Cancelled;
        return F;
    }
}

} // namespace

double MinimiseFromStart(MinimiserState& ws, const FitContext& ctx, const std::function<void()>& onIterating)
{
    // Start-up: the value of the start values, then their gradient.
    InitMinimiser(ws, ctx);
    const KnownObjectivesWatch known(ws);
    return WithObjective(ws, ctx, [&](auto& objective) { return Minimise(objective, ws, ctx, onIterating); });
}

StartOutcome MinimiseFromStart(MinimiserState& ws, const FitContext& ctx, const NestedModel& start,
                               const std::function<void()>& onIterating)
{
    ws.Load(start.used());
    const std::uint64_t before = ws.ObjectiveEvaluations;
    const std::uint64_t reusedBefore = ws.ObjectiveValuesReused;
    StartOutcome outcome;
    outcome.error = MinimiseFromStart(ws, ctx, onIterating);
    outcome.end = ws.End;
    outcome.parameters = ws.X;
    outcome.parameterCount = ws.ParamCount;
    outcome.evaluations = ws.ObjectiveEvaluations - before;
    outcome.valuesReused = ws.ObjectiveValuesReused - reusedBefore;
    return outcome;
}

FitWorkspace::FitWorkspace(std::int32_t maxIterations) : state_(std::make_unique<MinimiserState>())
{
    state_->MaxIterations = maxIterations;
}

FitWorkspace::~FitWorkspace() = default;

std::int32_t FitWorkspace::maxIterations() const
{
    return state_->MaxIterations;
}

std::uint64_t FitWorkspace::evaluations() const
{
    return state_->ObjectiveEvaluations;
}

StartOutcome FitWorkspace::minimise(const FitContext& ctx, const NestedModel& start,
                                   const std::function<void()>& onIterating)
{
    return MinimiseFromStart(*state_, ctx, start, onIterating);
}

void FitWorkspace::countEvaluations(std::uint64_t n)
{
    state_->ObjectiveEvaluations += n;
}

} // namespace kardel
