// Inline bodies of the model formulas, for the translation units whose hot loops evaluate a
// nested variogram model at every lag (the fit criteria). Everyone else calls the out-of-line
// RaiseToPower and EvaluateModel of VariogramModel.h, which wrap these.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/data/Errors.h"
#include "core/model/VariogramModel.h"

namespace kardel::detail {

// base^exponent: 1 for a 0 exponent (whatever the base), 0 for a 0 base under a positive
// exponent, repeated squaring for an integral exponent up to 2147483647 in magnitude,
// exp(exponent * ln(base)) otherwise.
[[nodiscard]] inline Extended RaiseToPowerInline(Extended base, Extended exponent)
{
    if (exponent == 0) return 1;
    if (base == 0 && exponent > 0) return 0;
    if (exponent == std::trunc(exponent) && std::fabs(exponent) <= 2147483647.0L) {
        auto n = static_cast<std::uint32_t>(std::fabs(exponent));
        Extended result = 1;
        Extended x = base;
        for (;;) {
            if ((n & 1U) != 0) result *= x;
            n >>= 1U;
            if (n == 0) break;
            x *= x;
        }
        // Every factor beyond 1 in magnitude ends up in the result, so an intermediate square
        // that left the extended range shows here as an infinite result.
        if (std::isinf(result)) throw OverflowError();
        return exponent < 0 ? Divide(1, result) : result;
    }
    return Exp(exponent * Ln(base));
}

// x^3 and x^2 exactly as RaiseToPowerInline forms them by repeated squaring (1 * x, then the
// square, then their product), without its general tests: a value from doubles cannot leave the
// extended range when cubed, and a zero base gives 0 either way.
[[nodiscard, gnu::always_inline]] inline Extended Cube(Extended x) { return x * (x * x); }
[[nodiscard, gnu::always_inline]] inline Extended Square(Extended x) { return x * x; }

// The shape of a structure of type T with parameter a at distance h: the factor by which its
// contribution multiplies, so that its term is c * ShapeOf<T>(a, h) (the nugget's, and the
// spherical's from its range on, is 1; c * 1 is c exactly). The power structure with an exponent
// outside [0, 2] has no shape (see TermOf).
template <StructureType T>
[[nodiscard, gnu::always_inline]] inline Extended ShapeOf(Extended a, Extended h)
{
    if constexpr (T == StructureType::Nugget) {
        return 1;
    } else if constexpr (T == StructureType::Spherical) {
        // The strict test comes first: at and beyond the range (and for a range of 0) the
        // structure has reached its sill and nothing is divided.
        if (h < a) {
            const Extended r = Divide(h, a);
            return Divide(1.5L * h, a) - 0.5L * Cube(r);
        }
        return 1;
    } else if constexpr (T == StructureType::Exponential) {
        // Practical range a: 1 - e^-3 (about 95 %) of the sill is reached at h = a.
        return 1 - Exp(Divide(-3 * h, a));
    } else if constexpr (T == StructureType::Gaussian) {
        return 1 - Exp(-3 * Square(Divide(h, a)));
    } else {
        static_assert(T == StructureType::Power);
        return RaiseToPowerInline(h, a);
    }
}

// Exponents outside [0, 2] do not give a valid power variogram; such a structure adds a tiny
// constant instead, whatever its coefficient.
[[nodiscard]] inline bool IsOutsidePowerRange(Extended exponent) { return exponent < 0 || exponent > 2; }
inline constexpr Extended kOutsidePowerRangeTerm = 1e-23L;

// The term that a structure of type T adds to the nested model at distance h, in extended
// precision: the one formula of each type, used by StructureTerm and by the criteria's loops
// whose types are resolved once per evaluation.
template <StructureType T>
[[nodiscard, gnu::always_inline]] inline Extended TermOf(const Structure& s, Extended h)
{
    const Extended a = s.a;
    const Extended c = s.c;
    if constexpr (T == StructureType::Nugget) {
        return c;
    } else {
        if constexpr (T == StructureType::Power) {
            if (IsOutsidePowerRange(a)) return kOutsidePowerRangeTerm;
        }
        return c * ShapeOf<T>(a, h);
    }
}

// Is the term of s its contribution times its shape (every known type but the power structure
// with an exponent outside [0, 2])? The nugget's shape is 1: c * 1 is its term c exactly.
[[nodiscard]] inline bool HasShape(const Structure& s)
{
    return IsKnown(s.type) && !(s.type == StructureType::Power && IsOutsidePowerRange(s.a));
}

// ShapeOf for the type of s, a structure with HasShape(s).
[[nodiscard]] inline Extended ShapeOfStructure(const Structure& s, Extended h)
{
    static_assert(kStructureTypes.size() == 5, "a new structure type needs its case here");
    const Extended a = s.a;
    switch (s.type) {
    case StructureType::Spherical: return ShapeOf<StructureType::Spherical>(a, h);
    case StructureType::Exponential: return ShapeOf<StructureType::Exponential>(a, h);
    case StructureType::Gaussian: return ShapeOf<StructureType::Gaussian>(a, h);
    case StructureType::Power: return ShapeOf<StructureType::Power>(a, h);
    default: break;
    }
    return ShapeOf<StructureType::Nugget>(a, h);
}

// The term that one structure adds to the nested model at distance h, in extended precision.
// Returns false for a type code outside 0 .. 4, which adds nothing.
[[nodiscard]] inline bool StructureTerm(const Structure& s, Extended h, Extended& term)
{
    switch (s.type) {
    case StructureType::Nugget:
        term = TermOf<StructureType::Nugget>(s, h);
        return true;
    case StructureType::Spherical:
        term = TermOf<StructureType::Spherical>(s, h);
        return true;
    case StructureType::Exponential:
        term = TermOf<StructureType::Exponential>(s, h);
        return true;
    case StructureType::Gaussian:
        term = TermOf<StructureType::Gaussian>(s, h);
        return true;
    case StructureType::Power:
        term = TermOf<StructureType::Power>(s, h);
        return true;
    default:
        return false;
    }
}

// Value of the nested model of the first `count` structures at distance h. The running sum is
// a 64-bit float, stored again after every structure.
[[nodiscard]] inline double EvaluateModelInline(const StructureList& structures, std::int32_t count, double h)
{
    double sum = 0;
    const Extended hx = h;
    const std::int32_t n = count < kMaxStructures ? count : kMaxStructures;
    for (std::int32_t k = 0; k < n; ++k) {
        Extended term = 0;
        if (StructureTerm(structures[static_cast<std::size_t>(k)], hx, term)) sum = Store(sum + term);
    }
    return sum;
}

} // namespace kardel::detail
