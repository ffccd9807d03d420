// The line search of the fitting engine: bracketing and cubic interpolation along Direction.
#include "core/fit/LineSearch.h"

#include "core/fit/MinimiserState.h"
#include "core/fit/Objectives.h"

namespace kardel {

bool CubicCandidates(double a, double Fa, double Ga, double b, double Fb, double Gb, CubicStationaryPoints& out)
{
    // For phi = t^3 - 3t with a = 0 and b = 2 (Fa 0, Ga -3, Fb 2, Gb 9), z is 3, w is 6 and den is
    // 12, giving T1 = 1, the minimum, and T2 = -1, outside the bracket.
    const Extended width = static_cast<Extended>(b) - a;
    const double z = Store((Divide(3.0L * (static_cast<Extended>(Fa) - Fb), width) + Ga) + Gb);
    const double w2 = Store(static_cast<Extended>(z) * z - static_cast<Extended>(Ga) * Gb);
    if (w2 < 0) return false;
    const double w = Store(Sqrt(w2));
    const double den = Store((static_cast<Extended>(Ga) + Gb) + 2.0L * z);
    // den is 0 when the matching cubic has no cubic term, as for phi = t^2 - t between 0 and 1.
    if (den == 0) return false;
    out.T1 = Store(a + Divide(((static_cast<Extended>(Ga) + z) + w) * width, den));
    out.T2 = Store(a + Divide(((static_cast<Extended>(Ga) + z) - w) * width, den));
    return true;
}

template <MinimisedObjective Objective>
double SearchLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double initialStep)
{
    const double h = DifferenceStep(ws);
    return LineSearchAlong([&](double t) { return SlopeAlongLine(objective, ws, ctx, t); },
                           [&](double t1, double t2) { return ValuesAlongLine(objective, ws, ctx, t1, t2); },
                           [&](double t) { return ValueAndSlopeAlongLine(objective, ws, ctx, t); }, initialStep,
                           ws.Tolerance, ctx.LineSearchIterations, h);
}

template double SearchLine<TableObjective>(TableObjective&, MinimiserState&, const FitContext&, double);
template double SearchLine<JointObjective>(JointObjective&, MinimiserState&, const FitContext&, double);

double LineSearch(MinimiserState& ws, const FitContext& ctx, double initialStep)
{
    return WithObjective(ws, ctx, [&](auto& objective) { return SearchLine(objective, ws, ctx, initialStep); });
}

} // namespace kardel
