// The one layout of the fit's parameter vector: structure by structure, a one-parameter type
// (the nugget) gives its contribution, every other type its range, then its contribution.
// The fit takes the nugget's contribution and every range as absolute values, and a power
// structure's exponent through the logistic map of PowerExponentOf.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/model/NestedModel.h"

namespace kardel {

inline constexpr int kMaxParameters = 20;
using ParameterVector = std::array<double, kMaxParameters>;

// The power exponent of the fit's parameter t: a = 2 / (1 + e^-t), inside (0, 2) for every t
// (0 and 2 themselves only where e^-|t| underflows). Outside [0, 2] the power law is a constant
// whose derivatives are 0, so a search on the exponent itself that stepped out could never come
// back; on t no step leaves the interval, and the line search and the quasi-Newton update need no
// bounds (a step cut short at a bound would feed the update a step it did not choose).
[[nodiscard, gnu::always_inline]] inline double PowerExponentOf(double t) noexcept
{
    if (t >= 0) return 2 / (1 + std::exp(-t));
    const double e = std::exp(t);
    return 2 * e / (1 + e);
}

// The parameter t of exponent a (the inverse of PowerExponentOf): ln(a / (2 - a)), with a held
// inside [kPowerExponentMargin, 2 - kPowerExponentMargin] first.
inline constexpr double kPowerExponentMargin = 1e-9;
[[nodiscard]] double PowerParameterOf(double exponent);

// The range (power: the exponent) of a structure of `type` whose parameter is x, and the
// parameter of range a: |x| and a, PowerExponentOf and PowerParameterOf.
[[nodiscard, gnu::always_inline]] inline double RangeOfParameter(StructureType type, double x) noexcept
{
    return type == StructureType::Power ? PowerExponentOf(x) : std::fabs(x);
}
[[nodiscard]] inline double ParameterOfRange(StructureType type, double a)
{
    return type == StructureType::Power ? PowerParameterOf(a) : a;
}

// The number of parameters of the structures of `layout`.
[[nodiscard]] std::int32_t ParameterCount(std::span<const Structure> layout);

// Writes the parameters of `layout` into x in structure order and returns their count. Throws
// ListIndexError(kMaxParameters) when they do not fit into the vector.
std::int32_t PackParameters(std::span<const Structure> layout, ParameterVector& x);
inline std::int32_t PackParameters(const NestedModel& model, ParameterVector& x)
{
    return PackParameters(model.used(), x);
}

// The structure `start` with its `Count` parameters, `first` and `second` (the entries of x at
// its place; `second` unused for one parameter): one-parameter types take c = |first| and keep
// start's a, two-parameter types take a = RangeOfParameter(first), c = second.
template <int Count>
[[nodiscard, gnu::always_inline]] inline Structure UnpackedStructure(const Structure& start, double first,
                                                                     double second) noexcept
{
    if constexpr (Count == 1) return {start.type, start.a, std::fabs(first)};
    return {start.type, RangeOfParameter(start.type, first), second};
}

// out[s] := layout[s] with the parameters of x (UnpackedStructure). `out` holds at least
// layout.size() structures. No allocation: this is the objective's hot path.
inline void UnpackParameters(std::span<const Structure> layout, std::span<const double> x, Structure* out) noexcept
{
    // Entries beyond x read as 0.
    const auto at = [&x](std::size_t j) { return j < x.size() ? x[j] : 0.0; };
    std::size_t j = 0;
    for (std::size_t s = 0; s < layout.size(); ++s) {
        if (ParameterCountOf(layout[s].type) == 1) {
            out[s] = UnpackedStructure<1>(layout[s], at(j), 0);
            j += 1;
        } else {
            out[s] = UnpackedStructure<2>(layout[s], at(j), at(j + 1));
            j += 2;
        }
    }
}

inline void UnpackParameters(const NestedModel& layout, std::span<const double> x, NestedModel& out) noexcept
{
    UnpackParameters(layout.used(), x, out.structures.data());
    out.count = static_cast<std::int32_t>(layout.used().size());
}

// The model of `layout` with the parameters of x (see UnpackParameters).
[[nodiscard]] NestedModel UnpackedModel(const NestedModel& layout, std::span<const double> x);

} // namespace kardel
