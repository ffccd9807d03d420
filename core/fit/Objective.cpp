// The fitting objective: packing the structures into the parameter vector, the criterion of a
// parameter vector and its five-point numerical derivatives.
#include <cmath>

#include "core/data/Errors.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/FitWorkspace.h"

namespace kardel {
namespace {

// The difference step of both stencils, 1/GradientScale held as a 64-bit float.
double DifferenceStep(const FitWorkspace& ws)
{
    return Store(Divide(1, ws.GradientScale));
}

// ((f1 - 8 f2) + 8 f3 - f4) / (12 h): the five-point central difference.
double FivePoint(double f1, double f2, double f3, double f4, double h)
{
    const Extended numerator = ((static_cast<Extended>(f1) - 8.0L * f2) + 8.0L * f3) - f4;
    return Store(Divide(numerator, 12.0L * h));
}

// The structures being fitted.
std::span<const Structure> Layout(const FitWorkspace& ws)
{
    const std::int32_t n = ws.StructureCount < kMaxStructures ? ws.StructureCount : kMaxStructures;
    return {ws.Structures.data(), static_cast<std::size_t>(n < 0 ? 0 : n)};
}

} // namespace

void InitMinimiser(FitWorkspace& ws, const FitContext& ctx)
{
    ws.ParamCount = 0;
    ws.GradientScale = 10000;
    // 10^RoundDigits is an exact integer for every allowed number of decimals.
    Extended power = 1;
    for (int i = 0; i < ctx.RoundDigits; ++i) power *= 10;
    ws.Tolerance = Store(Divide(1, power));

    ws.ParamCount = ctx.Directions == nullptr ? PackParameters(Layout(ws), ws.X)
                                              : PackDirectionalStart(*ctx.Directions, ws.X);

    const auto n = static_cast<std::size_t>(ws.ParamCount);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) ws.InverseHessian[i][j] = i == j ? 1.0 : 0.0;
}

double FitObjective(FitWorkspace& ws, const FitContext& ctx, const ParameterVector& P)
{
    ++ws.ObjectiveEvaluations;
    if (ctx.KeepResponsive && ws.ObjectiveEvaluations % KeepAliveInterval(ctx.lags.count()) == 0)
        ctx.KeepResponsive();
    // A cancel (also one taken by KeepResponsive just now) ends the iteration here, inside the
    // line search or the gradient, instead of after thousands of further evaluations.
    if (ws.WatchRunning && ctx.Cancel.requested()) throw StartCancelled{};
    // The joint fit sums the criterion over its directions.
    if (ctx.Directions != nullptr) [[unlikely]]
        return DirectionalFitObjective(*ctx.Directions, ctx.Method, Layout(ws), P, ws.Trial);
    // Unpack P into the working copy: the nugget's contribution and every range enter the
    // model as absolute values, the other contributions with their sign.
    UnpackParameters(Layout(ws), P, ws.Trial.data());
    return CriterionError(ctx.Method, ws.Trial, ws.StructureCount, ctx.lags);
}

double LineObjective(FitWorkspace& ws, const FitContext& ctx, double t)
{
    ParameterVector P = ws.X;
    for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i)
        P[i] = Store(static_cast<Extended>(ws.X[i]) + static_cast<Extended>(t) * ws.Direction[i]);
    return FitObjective(ws, ctx, P);
}

void NumericalGradient(FitWorkspace& ws, const FitContext& ctx)
{
    const double h = DifferenceStep(ws);
    for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i) {
        ParameterVector P = ws.X;
        const Extended x = ws.X[i];
        P[i] = Store(x - 2.0L * h);
        const double f1 = FitObjective(ws, ctx, P);
        P[i] = Store(x - h);
        const double f2 = FitObjective(ws, ctx, P);
        P[i] = Store(x + h);
        const double f3 = FitObjective(ws, ctx, P);
        P[i] = Store(x + 2.0L * h);
        const double f4 = FitObjective(ws, ctx, P);

        const double g = FivePoint(f1, f2, f3, f4, h);
        ws.GradientChange[i] = Store(static_cast<Extended>(g) - ws.Gradient[i]);
        ws.Gradient[i] = g;
    }
}

double DirectionalDerivative(FitWorkspace& ws, const FitContext& ctx, double t)
{
    // The offsets move the step length, so this is the slope along Direction scaled by its length.
    const double h = DifferenceStep(ws);
    const Extended step = t;
    const double f1 = LineObjective(ws, ctx, Store(step - 2.0L * h));
    const double f2 = LineObjective(ws, ctx, Store(step - h));
    const double f3 = LineObjective(ws, ctx, Store(step + h));
    const double f4 = LineObjective(ws, ctx, Store(step + 2.0L * h));
    return FivePoint(f1, f2, f3, f4, h);
}

} // namespace kardel
