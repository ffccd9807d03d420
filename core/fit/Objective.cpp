// The minimiser's steps on an objective (Objectives.h): the start packed into the parameter
// vector, the value at a point, the values along the search direction and the five-point
// numerical derivatives, with the counting, the known values and the cancel test they share.
#include <array>
#include <cmath>
#include <bit>
#include <cstdint>
#include <span>

#include "core/data/Errors.h"
#include "core/fit/MinimiserState.h"
#include "core/fit/Objectives.h"

namespace kardel {

double DifferenceStep(const MinimiserState& ws)
{
    // The scale is 10000 (other scales come from tests): its step is formed once.
    static const double kStepOfTheUsualScale = Store(Divide(1, 10000.0L));
    if (ws.GradientScale == 10000) return kStepOfTheUsualScale;
    return Store(Divide(1, ws.GradientScale));
}

namespace {

// ((f1 - 8 f2) + 8 f3 - f4) / (12 h): the five-point central difference.
[[gnu::always_inline]] inline double FivePoint(double f1, double f2, double f3, double f4, double h)
{
    const Extended numerator = ((static_cast<Extended>(f1) - 8.0L * f2) + 8.0L * f3) - f4;
    return Store(Divide(numerator, 12.0L * h));
}

// Counts one objective evaluation and takes what comes with it: the keep-alive call every
// KeepAliveInterval evaluations and, while a start iterates, the cancel test.
[[gnu::always_inline]] inline void CountEvaluation(MinimiserState& ws, const FitContext& ctx)
{
    ++ws.ObjectiveEvaluations;
    if (ctx.KeepResponsive && ws.ObjectiveEvaluations % KeepAliveInterval(ctx.lags.count()) == 0) [[unlikely]]
        ctx.KeepResponsive();
    // A cancel (also one taken by KeepResponsive just now) ends the iteration here, inside the
    // line search or the gradient, instead of after thousands of further evaluations.
    if (ws.WatchRunning && ctx.Cancel.requested()) [[unlikely]]
        throw StartCancelled{};
}

// CountEvaluation n times over, for n evaluations formed together. Without keep-alive calls the
// cancel test comes once, after them: a cancel raised while they were formed is taken at the same
// point of the iteration either way.
[[gnu::always_inline]] inline void CountEvaluations(MinimiserState& ws, const FitContext& ctx, std::uint64_t n)
{
    if (ctx.KeepResponsive) {
        for (std::uint64_t k = 0; k < n; ++k) CountEvaluation(ws, ctx);
        return;
    }
    ws.ObjectiveEvaluations += n;
    if (ws.WatchRunning && ctx.Cancel.requested()) throw StartCancelled{};
}

} // namespace

void InitMinimiser(MinimiserState& ws, const FitContext& ctx)
{
    ws.ParamCount = 0;
    ws.GradientScale = 10000;
    // 10^RoundDigits is an exact integer for every allowed number of decimals.
    Extended power = 1;
    for (int i = 0; i < ctx.RoundDigits; ++i) power *= 10;
    ws.Tolerance = Store(Divide(1, power));

    ws.ParamCount = WithObjective(ws, ctx, [&](auto& objective) { return objective.pack(ws.X); });

    const auto n = static_cast<std::size_t>(ws.ParamCount);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) ws.InverseHessian[i][j] = i == j ? 1.0 : 0.0;
}

namespace {

// Entries 0 .. n - 1 equal bit for bit.
bool SamePoint(const ParameterVector& x, const ParameterVector& y, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (std::bit_cast<std::uint64_t>(x[i]) != std::bit_cast<std::uint64_t>(y[i])) return false;
    return true;
}

// The known value at P, nullptr where none is known.
const double* KnownObjectiveAt(const MinimiserState& ws, const FitContext& ctx, const ParameterVector& P)
{
    const auto n = static_cast<std::size_t>(ws.ParamCount);
    for (std::size_t i = 0; i < ws.KnownObjectivesFilled; ++i) {
        const KnownObjective& known = ws.KnownObjectives[i];
        if (known.lags == &ctx.lags && known.lagsRevision == ctx.lags.revision() && SamePoint(known.point, P, n))
            return &known.value;
    }
    return nullptr;
}

void RememberObjective(MinimiserState& ws, const FitContext& ctx, const ParameterVector& P, double value)
{
    KnownObjective& slot = ws.KnownObjectives[ws.KnownObjectivesNext];
    slot = {P, value, &ctx.lags, ctx.lags.revision()};
    ws.KnownObjectivesNext = (ws.KnownObjectivesNext + 1) % ws.KnownObjectives.size();
    if (ws.KnownObjectivesFilled < ws.KnownObjectives.size()) ++ws.KnownObjectivesFilled;
}

// FitObjective on `objective`, the objective of ctx.
template <MinimisedObjective Objective>
[[gnu::always_inline]] inline double Evaluate(Objective& objective, MinimiserState& ws, const FitContext& ctx,
                                              const ParameterVector& P)
{
    CountEvaluation(ws, ctx);
    if (!ws.RemembersObjectives) return objective.value(P);
    if (const double* known = KnownObjectiveAt(ws, ctx, P)) {
        ++ws.ObjectiveValuesReused;
        return *known;
    }
    const double value = objective.value(P);
    RememberObjective(ws, ctx, P, value);
    return value;
}

// The four objective values of a stencil, f[j] = FitObjective(ws, ctx, P) after fill(j, P), in
// one pass over the lags. The evaluations are pure functions of their points, so computing them
// together and then counting them is what evaluating them one after the other gives. Where one of
// them raises (or the cancel flag is up already), they are evaluated one after the other, so that
// the error, the cancel and the count are those of that order. A gradient passes atX: the
// objective then uses what it kept of X (keepAtX).
template <MinimisedObjective Objective, class Fill>
std::array<double, 4> StencilObjectives(Objective& objective, MinimiserState& ws, const FitContext& ctx,
                                        ParameterVector& P, const Fill& fill, bool atX = false)
{
    std::array<double, 4> f{};
    if (!(ws.WatchRunning && ctx.Cancel.requested())) {
        bool computed = false;
        try {
            objective.stencilValues(P, fill, f, atX);
            computed = true;
        } catch (const MathError&) {
            computed = false;
        }
        if (computed) {
            CountEvaluations(ws, ctx, f.size());
            return f;
        }
    }
    for (std::size_t j = 0; j < f.size(); ++j) {
        fill(j, P);
        f[j] = Evaluate(objective, ws, ctx, P);
    }
    return f;
}

} // namespace

void ForgetKnownObjectives(MinimiserState& ws)
{
    ws.KnownObjectivesFilled = 0;
    ws.KnownObjectivesNext = 0;
}

double FitObjective(MinimiserState& ws, const FitContext& ctx, const ParameterVector& P)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return Evaluate(objective, ws, ctx, P); });
}

namespace {

// The point X + t * Direction, each entry held as a 64-bit float; entries beyond ParamCount are X's.
[[gnu::always_inline]] inline void LinePoint(const MinimiserState& ws, double t, ParameterVector& P)
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i)
        P[i] = Store(static_cast<Extended>(ws.X[i]) + static_cast<Extended>(t) * ws.Direction[i]);
}

// LinePoint(ws, t[j], *P[j]) for every j, entry by entry.
template <std::size_t N>
void LinePoints(const MinimiserState& ws, const std::array<double, N>& t, const std::array<ParameterVector*, N>& P)
{
    for (ParameterVector* point : P) *point = ws.X;
    for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i) {
        const Extended x = ws.X[i];
        const Extended d = ws.Direction[i];
        for (std::size_t j = 0; j < N; ++j) (*P[j])[i] = Store(x + static_cast<Extended>(t[j]) * d);
    }
}

} // namespace

namespace {

// LineObjective on `objective`, the objective of ctx.
template <MinimisedObjective Objective>
double LineValue(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t)
{
    ParameterVector P = ws.X;
    LinePoint(ws, t, P);
    return Evaluate(objective, ws, ctx, P);
}

// Would counting the next `evaluations` evaluations call KeepResponsive (which may take events)?
bool KeepAliveDueWithin(const MinimiserState& ws, const FitContext& ctx, std::uint64_t evaluations)
{
    if (!ctx.KeepResponsive) return false;
    const auto interval = static_cast<std::uint64_t>(KeepAliveInterval(ctx.lags.count()));
    return (ws.ObjectiveEvaluations % interval) + evaluations >= interval;
}

// The values at N points in one pass, where nothing that evaluating them one after the other
// does between them can matter: no cancel, no event processing, none of the first `lone` points
// (each a lone evaluation of FitObjective in that order; the others a stencil's) known already or
// equal to another of them. Returns false where they have to be evaluated in order; otherwise
// they are counted and the lone ones remembered.
template <std::size_t N, MinimisedObjective Objective>
bool ObjectivesInOnePass(Objective& objective, MinimiserState& ws, const FitContext& ctx,
                         const std::array<const ParameterVector*, N>& points, std::size_t lone, std::array<double, N>& f)
{
    static_assert(N <= MinimiserState::kScratchTrials, "one trial list per point");
    if ((ws.WatchRunning && ctx.Cancel.requested()) || KeepAliveDueWithin(ws, ctx, N)) return false;
    const auto n = static_cast<std::size_t>(ws.ParamCount);
    for (std::size_t j = 0; j < lone; ++j) {
        if (ws.RemembersObjectives && KnownObjectiveAt(ws, ctx, *points[j]) != nullptr) return false;
        // An equal later point takes the earlier one's value, as in order.
        for (std::size_t k = 0; k < j; ++k)
            if (SamePoint(*points[j], *points[k], n)) return false;
    }
    try {
        objective.valuesOf(points, f);
    } catch (const MathError&) {
        return false;  // formed again in order, which raises the error of the first that has one
    }
    CountEvaluations(ws, ctx, N);
    if (ws.RemembersObjectives)
        for (std::size_t j = 0; j < lone; ++j) RememberObjective(ws, ctx, *points[j], f[j]);
    return true;
}

// The step lengths of the slope's stencil around t, and its difference step.
struct SlopeStencil {
    std::array<double, 4> steps{};
    double h = 0;
};

SlopeStencil SlopeStencilAt(const MinimiserState& ws, double t)
{
    // The offsets move the step length, so the slope is the one along Direction scaled by its length.
    const double h = DifferenceStep(ws);
    const Extended step = t;
    return {{Store(step - 2.0L * h), Store(step - h), Store(step + h), Store(step + 2.0L * h)}, h};
}

} // namespace

template <MinimisedObjective Objective>
double SlopeAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t)
{
    const SlopeStencil stencil = SlopeStencilAt(ws, t);
    ParameterVector P = ws.X;
    const std::array<double, 4> f = StencilObjectives(
        objective, ws, ctx, P, [&](std::size_t j, ParameterVector& point) { LinePoint(ws, stencil.steps[j], point); });
    return FivePoint(f[0], f[1], f[2], f[3], stencil.h);
}

// Where a point cannot be formed (an entry out of range), the one-by-one order forms the points
// and evaluates them in turn, so that the error and the count are those of that order.
template <MinimisedObjective Objective>
std::array<double, 2> ValuesAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t1,
                                      double t2)
{
    ParameterVector P1;
    ParameterVector P2;
    std::array<double, 2> f{};
    try {
        LinePoints<2>(ws, {t1, t2}, {&P1, &P2});
        if (ObjectivesInOnePass<2>(objective, ws, ctx, {&P1, &P2}, 2, f)) return f;
    } catch (const MathError&) {
        // formed again below
    }
    f[0] = LineValue(objective, ws, ctx, t1);
    f[1] = LineValue(objective, ws, ctx, t2);
    return f;
}

template <MinimisedObjective Objective>
std::array<double, 2> ValueAndSlopeAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t)
{
    std::array<ParameterVector, 5> points;
    std::array<double, 5> f{};
    try {
        const SlopeStencil stencil = SlopeStencilAt(ws, t);
        const std::array<double, 5> steps{t, stencil.steps[0], stencil.steps[1], stencil.steps[2], stencil.steps[3]};
        LinePoints<5>(ws, steps, {&points[0], &points[1], &points[2], &points[3], &points[4]});
        if (ObjectivesInOnePass<5>(objective, ws, ctx, {&points[0], &points[1], &points[2], &points[3], &points[4]}, 1, f))
            return {f[0], FivePoint(f[1], f[2], f[3], f[4], stencil.h)};
    } catch (const MathError&) {
        // formed again below
    }
    const double value = LineValue(objective, ws, ctx, t);
    return {value, SlopeAlongLine(objective, ws, ctx, t)};
}

template <MinimisedObjective Objective>
void GradientAt(Objective& objective, MinimiserState& ws, const FitContext& ctx)
{
    const double h = DifferenceStep(ws);
    ParameterVector P = ws.X;
    // The stencils of entry i change the structure of entry i alone: what they share of X is kept
    // once for them all.
    objective.keepAtX(ws.X);
    for (std::size_t i = 0; i < static_cast<std::size_t>(ws.ParamCount); ++i) {
        const Extended x = ws.X[i];
        // x - 2h, x - h, x + h, x + 2h in entry i, the other entries those of X.
        const std::array<double, 4> f = StencilObjectives(
            objective, ws, ctx, P,
            [&](std::size_t j, ParameterVector& point) {
                switch (j) {
                case 0: point[i] = Store(x - 2.0L * h); break;
                case 1: point[i] = Store(x - h); break;
                case 2: point[i] = Store(x + h); break;
                default: point[i] = Store(x + 2.0L * h); break;
                }
            },
            true);
        P[i] = ws.X[i];

        const double g = FivePoint(f[0], f[1], f[2], f[3], h);
        ws.GradientChange[i] = Store(static_cast<Extended>(g) - ws.Gradient[i]);
        ws.Gradient[i] = g;
    }
}

template <MinimisedObjective Objective>
double ObjectiveAt(Objective& objective, MinimiserState& ws, const FitContext& ctx, const ParameterVector& P)
{
    return Evaluate(objective, ws, ctx, P);
}

#define KARDEL_OBJECTIVE_STEPS(Objective)                                                                              \
    template double ObjectiveAt<Objective>(Objective&, MinimiserState&, const FitContext&, const ParameterVector&);    \
    template std::array<double, 2> ValuesAlongLine<Objective>(Objective&, MinimiserState&, const FitContext&, double,  \
                                                              double);                                                 \
    template std::array<double, 2> ValueAndSlopeAlongLine<Objective>(Objective&, MinimiserState&, const FitContext&,   \
                                                                     double);                                          \
    template double SlopeAlongLine<Objective>(Objective&, MinimiserState&, const FitContext&, double);                 \
    template void GradientAt<Objective>(Objective&, MinimiserState&, const FitContext&);
KARDEL_OBJECTIVE_STEPS(TableObjective)
KARDEL_OBJECTIVE_STEPS(JointObjective)
#undef KARDEL_OBJECTIVE_STEPS

double LineObjective(MinimiserState& ws, const FitContext& ctx, double t)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return LineValue(objective, ws, ctx, t); });
}

std::array<double, 2> LineObjectivesOfTwo(MinimiserState& ws, const FitContext& ctx, double t1, double t2)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return ValuesAlongLine(objective, ws, ctx, t1, t2); });
}

std::array<double, 2> LineValueAndSlope(MinimiserState& ws, const FitContext& ctx, double t)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return ValueAndSlopeAlongLine(objective, ws, ctx, t); });
}

void NumericalGradient(MinimiserState& ws, const FitContext& ctx)
{
    WithObjective(ws, ctx, [&](auto& objective) { GradientAt(objective, ws, ctx); });
}

double DirectionalDerivative(MinimiserState& ws, const FitContext& ctx, double t)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return SlopeAlongLine(objective, ws, ctx, t); });
}

} // namespace kardel
