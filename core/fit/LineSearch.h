// The line search of the quasi-Newton loop on any line function: bracketing by doubling the step,
// then cubic interpolation. LineSearch (MinimiserState.h) runs it on the fitting objective; the
// tests run it on line functions of their own.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "core/data/Errors.h"

namespace kardel {

// The two stationary points of the cubic that matches the line function's values and slopes at
// the bracket ends a and b.
struct CubicStationaryPoints {
    double T1 = 0;
    double T2 = 0;
};

// Computes the candidates of one interpolation iteration; returns false, with `out` untouched,
// when w^2 = z^2 - Ga Gb is negative or den = Ga + Gb + 2z is 0 (the interpolation breaks down).
// Raises ZeroDivideError / InvalidOperationError when the bracket has collapsed (b = a).
bool CubicCandidates(double a, double Fa, double Ga, double b, double Fb, double Gb, CubicStationaryPoints& out);

// Step length along a line function phi with slope dphi (callable double(double)), whose values
// come from phiOfTwo and phiAndSlope:
// 0 when phi does not lead downhill at 0 or the interpolation breaks down; otherwise the
// candidate of the last interpolation iteration performed (at most maxIterations).
//   phiOfTwo      std::array<double, 2>(double t1, double t2): {phi(t1), phi(t2)}, as phi(t1)
//                 and then phi(t2) give them (for the two candidates of an interpolation step)
//   phiAndSlope   std::array<double, 2>(double t): {phi(t), dphi(t)}, as phi(t) and then dphi(t)
//                 give them
//   initialStep   first step of the bracketing, doubled until the slope turns positive
//   tolerance     the interpolation ends once |slope| <= tolerance at the chosen candidate
//   h             the difference step of dphi: once a step b can no longer be told from b + h,
//                 the bracketing gives up and returns the last step whose slope was not positive
template <class SlopeFunction, class PairFunction, class ValueAndSlopeFunction>
double LineSearchAlong(SlopeFunction&& dphi, PairFunction&& phiOfTwo, ValueAndSlopeFunction&& phiAndSlope,
                       double initialStep, double tolerance, std::int32_t maxIterations, double h)
{
    constexpr double result = 0;  // the answer of every early exit: no step
    double a = 0;
    const std::array<double, 2> atZero = phiAndSlope(0.0);
    double Fa = atZero[0];
    double Ga = atZero[1];
    // Downhill test: a slope of exactly 0 goes on.
    if (Ga > 0) return result;

    // Bracketing: doubles the step until the slope turns positive, so that Ga <= 0 < Gb.
    double s = initialStep;
    double b = 0;
    double Fb = 0;
    double Gb = 0;
    for (;;) {
        b = s;
        // A flat line (a zero direction, an exact fit) never turns uphill: stop once the steps
        // are so large that the difference stencil around them no longer moves.
        if (Store(static_cast<Extended>(b) + h) == b) return a;
        const std::array<double, 2> atB = phiAndSlope(b);
        Fb = atB[0];
        Gb = atB[1];
        if (Gb > 0) break;
        a = b;
        Fa = Fb;
        Ga = Gb;
        s = Store(2.0L * s);
    }

    // Cubic interpolation; candidates are not clamped to the bracket, an end is replaced by the
    // sign of the candidate's slope alone.
    double tStar = result;
    for (std::int32_t iteration = 0; iteration < maxIterations; ++iteration) {
        CubicStationaryPoints candidates;
        if (!CubicCandidates(a, Fa, Ga, b, Fb, Gb, candidates)) return result;
        const std::array<double, 2> F = phiOfTwo(candidates.T1, candidates.T2);
        const double F1 = F[0];
        const double F2 = F[1];
        // Ties go to t1.
        tStar = candidates.T1;
        double FStar = F1;
        if (F2 < F1) {
            tStar = candidates.T2;
            FStar = F2;
        }
        const double GStar = dphi(tStar);
        if (std::fabs(GStar) <= tolerance) break;
        if (GStar < 0) {
            a = tStar;
            Fa = FStar;
            Ga = GStar;
        } else {
            b = tStar;
            Fb = FStar;
            Gb = GStar;
        }
    }
    return tStar;
}

// LineSearchAlong with every value and slope asked for one after the other.
template <class ValueFunction, class SlopeFunction>
double LineSearchAlong(ValueFunction&& phi, SlopeFunction&& dphi, double initialStep, double tolerance,
                       std::int32_t maxIterations, double h)
{
    const auto phiOfTwo = [&phi](double t1, double t2) {
        const double f1 = phi(t1);
        const double f2 = phi(t2);
        return std::array<double, 2>{f1, f2};
    };
    const auto phiAndSlope = [&phi, &dphi](double t) {
        const double f = phi(t);
        const double g = dphi(t);
        return std::array<double, 2>{f, g};
    };
    return LineSearchAlong(dphi, phiOfTwo, phiAndSlope, initialStep, tolerance, maxIterations, h);
}

} // namespace kardel
