// The permissible fit: every contribution at 0 or more, every range above 0 and at most a bound,
// the power exponent inside (0, 2), on a parameterisation that cannot leave those bounds and
// whose units are those of the data's own scale, so that the fit does not depend on the unit of
// distance or of the values. Plain double precision: this fit has no digits of an older program
// to keep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/data/LagTable.h"
#include "core/fit/DirectionalFit.h"
#include "core/fit/FitOptions.h"
#include "core/model/Criteria.h"

namespace kardel {

class FitWorkspace;
struct FitContext;

namespace detail {
class StartMinimiser;
}

// The range bound of a permissible fit on `tables` (raw distances): options.maxRange where it is
// above 0, otherwise kDefaultRangeBoundFactor times the largest lag distance of the tables.
inline constexpr double kDefaultRangeBoundFactor = 3;
[[nodiscard]] double PermissibleRangeBound(std::span<const LagTable* const> tables, const FitOptions& options);

// What one permissible minimisation needs: the lag table of each used role (one for the fit of
// one table), the role of each (its range in DirectionalStructure::a), the criterion and the
// bound on every range.
struct PermissibleProblem {
    std::span<const LagTable* const> tables;
    std::span<const Role> roles;
    Criterion criterion = Criterion::LeastSquares;
    double rangeBound = 0;
};

// A start minimiser of the permissible fit for the fit of one table (data null: the start is the
// Start's model, its outcome's vector the packed parameters) or of several directions (the
// Start's joint model, the vector in the joint layout). Its evaluations are counted into `ws`,
// whose maxIterations() bounds every start.
[[nodiscard]] std::unique_ptr<detail::StartMinimiser> MakePermissibleMinimiser(FitWorkspace& ws, const FitContext& ctx,
                                                                               const FitOptions& options,
                                                                               const DirectionalData* data);

// The permissible minimisation of `start` (its contributions, ranges and exponents held inside
// the bounds first), ending at a model inside them: its criterion value. `evaluations` counts
// the criterion's evaluations. `eachIteration` (may be empty) is called before every iteration
// (the event pump of a window's sequential run). Ends on convergence (also where no step along
// the steepest descent lowers the criterion any more), the iteration limit or a raised cancel
// flag.
struct PermissibleResult {
    DirectionalModel model;
    double value = 0;
    StartEnd end = StartEnd::Converged;
    std::uint64_t evaluations = 0;
};
[[nodiscard]] PermissibleResult MinimisePermissible(const PermissibleProblem& problem, const DirectionalModel& start,
                                                    std::int32_t maxIterations, const CancelFlag& cancel,
                                                    const std::function<void()>& eachIteration = {});

} // namespace kardel
