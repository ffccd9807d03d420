// The objective of the joint fit over several directions: the joint parameter layout and the
// criterion summed over the used directions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fit/DirectionalFit.h"
#include "core/fit/MinimiserState.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

namespace kardel {

// What the engine needs of a joint fit beside its state: the data of the used directions and
// the start being minimised (the state's Structures hold its model along Major, which gives
// the objective the types).
struct DirectionalProblem {
    const DirectionalData& data;
    DirectionalModel start;
};

// Range slots of a structure in the joint layout: 0 for the nugget (its contribution only), 1 for
// a power structure (its one exponent), one per used role for every other type.
[[nodiscard]] constexpr std::int32_t RangeSlotsOf(StructureType type, std::int32_t roleCount)
{
    if (ParameterCountOf(type) == 1) return 0;
    if (IsKnown(type) && !Info(type).hasRange) return 1;
    return roleCount;
}

// Writes the start of `problem` into x in the joint layout and returns the parameter count.
// Throws ListIndexError(kMaxParameters) when they do not fit into the vector.
std::int32_t PackDirectionalStart(const DirectionalProblem& problem, ParameterVector& x);

// out[s] := layout[s] with the parameters of x along the `slot`-th used role of `roleCount`:
// the nugget takes c = |x| and keeps layout's a; a power structure a = PowerExponentOf(x), c = x; every
// other type a = |its range in that role|, c = x. Entries beyond x read as 0. With one role this
// is UnpackParameters.
void UnpackAlongRole(std::span<const Structure> layout, std::int32_t roleCount, std::int32_t slot,
                     std::span<const double> x, Structure* out) noexcept;

// The criterion of P summed over the used roles in role order, each role's model unpacked into
// `trial` in turn (no allocation). Arithmetic errors of the criterion propagate.
[[nodiscard]] double DirectionalFitObjective(const DirectionalProblem& problem, Criterion method,
                                             std::span<const Structure> layout, const ParameterVector& P,
                                             StructureList& trial);

// The four points of a difference stencil.
using FourPoints = std::array<const ParameterVector*, 4>;

// f[j] := DirectionalFitObjective(problem, method, layout, *points[j], ...) for j = 0 .. 3, bit
// for bit: direction by direction in role order, the four points are unpacked into `trials` and
// their criteria formed in one pass (CriterionErrorsOfFour), then each point's sum takes them in
// role order. With `atX` kept for the stencil's X (KeepDirectionsAtX), a direction along which
// the four points all have X's model takes X's criterion, and one along which they differ from it
// in one structure takes the terms kept there. Raises a MathError where one of the four
// objectives raises, though not necessarily the first one's: a caller that needs that error
// evaluates the four one after the other again.
void DirectionalObjectivesOfFour(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                                 const FourPoints& points, std::array<StructureList, 4>& trials,
                                 std::array<double, 4>& f, std::span<const DirectionAtX> atX = {});

// f[j] := DirectionalFitObjective(problem, method, layout, *points[j], ...) for every j, bit for
// bit, the N points unpacked direction by direction into trials[j] and their criteria formed in
// one pass (CriterionErrorsOf); for points that differ in every entry (a line search's). Raises a
// MathError where one of them raises, though not necessarily the first one's.
template <std::size_t N>
void DirectionalObjectivesOf(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                             const std::array<const ParameterVector*, N>& points, const std::array<Structure*, N>& trials,
                             std::array<double, N>& f);
extern template void DirectionalObjectivesOf<2>(const DirectionalProblem&, Criterion, std::span<const Structure>,
                                                const std::array<const ParameterVector*, 2>&,
                                                const std::array<Structure*, 2>&, std::array<double, 2>&);
extern template void DirectionalObjectivesOf<5>(const DirectionalProblem&, Criterion, std::span<const Structure>,
                                                const std::array<const ParameterVector*, 5>&,
                                                const std::array<Structure*, 5>&, std::array<double, 5>&);

// Keeps in atX[slot], for every used role, the model of X along it and, with more than one role,
// its criterion (none where it raises); also its terms while the lags x structures of all the used
// tables are at most `mostTerms`. `trial` is scratch. No MathError leaves it: what fails is not kept.
void KeepDirectionsAtX(const DirectionalProblem& problem, Criterion method, std::span<const Structure> layout,
                       const ParameterVector& X, StructureList& trial, std::span<DirectionAtX> atX,
                       std::size_t mostTerms);

} // namespace kardel
