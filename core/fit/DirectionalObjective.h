// The objective of the joint fit over several directions: the joint parameter layout and the
// criterion summed over the used directions.
#pragma once

#include <cstdint>
#include <span>

#include "core/fit/DirectionalFit.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"

namespace kardel {

// What the engine needs of a joint fit beside its workspace: the data of the used directions and
// the start being minimised (the workspace's Structures hold its model along Major, which gives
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
// the nugget takes c = |x| and keeps layout's a; a power structure a = |exponent|, c = x; every
// other type a = |its range in that role|, c = x. Entries beyond x read as 0. With one role this
// is UnpackParameters.
void UnpackAlongRole(std::span<const Structure> layout, std::int32_t roleCount, std::int32_t slot,
                     std::span<const double> x, Structure* out) noexcept;

// The criterion of P summed over the used roles in role order, each role's model unpacked into
// `trial` in turn (no allocation). Arithmetic errors of the criterion propagate.
[[nodiscard]] double DirectionalFitObjective(const DirectionalProblem& problem, Criterion method,
                                             std::span<const Structure> layout, const ParameterVector& P,
                                             StructureList& trial);

} // namespace kardel
