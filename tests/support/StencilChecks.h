// The numerical derivatives of the fitting engine against their points evaluated one by one.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "core/data/Errors.h"
#include "core/fit/MinimiserState.h"

namespace kardel::test {

// The difference step of both stencils at the usual gradient scale.
inline constexpr double kDifferenceStep = 1.0 / 10000;

// ((f1 - 8 f2) + 8 f3 - f4) / (12 h) with h = kDifferenceStep.
inline double FivePointOf(const std::array<double, 4>& f)
{
    return Store(Divide(((static_cast<Extended>(f[0]) - 8.0L * f[1]) + 8.0L * f[2]) - f[3], 12.0L * kDifferenceStep));
}

// NumericalGradient on ws and DirectionalDerivative at t give, bit for bit and with the same
// count of evaluations, what their stencils' points evaluated one after the other on `one` (a copy
// of ws from before) give. Returns the slope at t.
inline double ExpectDerivativesEqualTheirPointsOneByOne(MinimiserState& ws, MinimiserState& one, const FitContext& ctx,
                                                        double t)
{
    constexpr double h = kDifferenceStep;
    NumericalGradient(ws, ctx);
    for (std::size_t i = 0; i < static_cast<std::size_t>(one.ParamCount); ++i) {
        ParameterVector P = one.X;
        const Extended x = one.X[i];
        std::array<double, 4> f{};
        P[i] = Store(x - 2.0L * h);
        f[0] = FitObjective(one, ctx, P);
        P[i] = Store(x - h);
        f[1] = FitObjective(one, ctx, P);
        P[i] = Store(x + h);
        f[2] = FitObjective(one, ctx, P);
        P[i] = Store(x + 2.0L * h);
        f[3] = FitObjective(one, ctx, P);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(ws.Gradient[i]), std::bit_cast<std::uint64_t>(FivePointOf(f))) << i;
    }
    const double slope = DirectionalDerivative(ws, ctx, t);
    const Extended step = t;
    const std::array<double, 4> f{LineObjective(one, ctx, Store(step - 2.0L * h)), LineObjective(one, ctx, Store(step - h)),
                                  LineObjective(one, ctx, Store(step + h)), LineObjective(one, ctx, Store(step + 2.0L * h))};
    EXPECT_EQ(std::bit_cast<std::uint64_t>(slope), std::bit_cast<std::uint64_t>(FivePointOf(f)));
    EXPECT_EQ(ws.ObjectiveEvaluations, one.ObjectiveEvaluations);
    return slope;
}

} // namespace kardel::test
