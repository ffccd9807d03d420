// The minimiser's own state between its steps, and the steps: the objective at a point, its
// numerical derivatives, the line search, the DFP update and the iterations of one start. Callers
// of the engine minimise a start through FitWorkspace (FitWorkspace.h); this state is the
// minimiser's, read and written by its steps (Minimiser.cpp, Objective.cpp, LineSearch.cpp) and
// the objectives (Objectives.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "core/fit/FitCallback.h"
#include "core/fit/FitWorkspace.h"
#include "core/fit/StartOutcome.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "core/model/Parameters.h"
#include "core/data/LagTable.h"
#include "core/model/VariogramModel.h"

namespace kardel {

using ParameterMatrix = std::array<std::array<double, kMaxParameters>, kMaxParameters>;  // [row][column]

// The most lags x structures whose terms a gradient keeps (ModelTerms), over all its tables.
inline constexpr std::size_t kMostKeptTerms = 1U << 15;

// What a gradient of the joint fit keeps of the model at X along one of its directions, for the
// stencils whose points have that same model there (DirectionalObjective.h).
struct DirectionAtX {
    std::vector<Structure> model;  // the model at X along the direction; empty: nothing kept
    double error = 0;              // its criterion, where errorKnown
    bool errorKnown = false;
    ModelTerms terms;              // its terms, formed where the tables are small
};

// An objective value that a start formed at a point, with the lag table it was formed from.
struct KnownObjective {
    ParameterVector point{};  // entries 0 .. ParamCount - 1 count
    double value = 0;
    const LagTable* lags = nullptr;
    std::uint64_t lagsRevision = 0;
};

// The packed criterion that FitObjective chose last, with what it was chosen for: the
// criterion, the number of structures and the types of the first two (all that the choice
// depends on). A null criterion: the layout takes the general one.
struct PackedChoice {
    Criterion method = Criterion::LeastSquares;
    std::int32_t count = -1;
    std::array<StructureType, 2> types{};
    PackedCriterion criterion = nullptr;
};

// What the steps of the minimiser keep between them while a start runs, and the scratch of the
// objectives, so that an evaluation neither allocates nor copies. FitWorkspace holds one.
struct MinimiserState {
    std::int32_t StructureCount = 0;
    ParameterVector X{};               // the parameter vector being minimised
    ParameterVector Gradient{};        // numerical gradient at X
    ParameterVector Direction{};       // search direction of the current iteration
    ParameterVector GradientChange{};  // new Gradient minus the one it replaced
    ParameterMatrix InverseHessian{};  // DFP approximation of the inverse Hessian
    ParameterMatrix UpdateA{};         // first DFP correction term
    ParameterMatrix UpdateB{};         // second DFP correction term
    StructureList Structures{};    // structures being fitted, with their start values
    double Tolerance = 0;           // 10^-RoundDigits
    double GradientScale = 0;       // 10000; the difference step is its reciprocal
    std::int32_t ParamCount = 0;    // entries of X in use
    std::int32_t MaxIterations = 10000;      // bound on the iterations of one start
    std::uint64_t ObjectiveEvaluations = 0;  // counted for the benchmarks and --json
    // Of ObjectiveEvaluations: those that took the value already formed at the same point.
    std::uint64_t ObjectiveValuesReused = 0;
    // How the last start of MinimiseFromStart ended.
    StartEnd End = StartEnd::Converged;
    // Set by MinimiseFromStart while its iterations run: every objective evaluation then looks
    // at the cancel flag, so that a cancel ends a start inside a long line search or gradient.
    bool WatchRunning = false;
    // From here to RemembersObjectives: the scratch of the objectives (Objectives.h).
    // Scratch list of FitObjective: the structures with the parameters of the vector being
    // evaluated, kept here so that an evaluation neither allocates nor copies 100 entries.
    StructureList Trial{};
    // The same for the four points of a difference stencil, evaluated together.
    std::array<StructureList, 4> StencilTrials{};
    // FitObjective's loop for the layout of the last evaluation (chosen again when it changes).
    PackedChoice LastPackedChoice;
    // The terms of the model at X, formed once per gradient for its stencils.
    ModelTerms GradientTerms;
    // The same for each direction of a joint fit, in the order of its used roles.
    std::array<DirectionAtX, 3> DirectionsAtX{};
    // While MinimiseFromStart runs: the values of its latest lone evaluations, newest at
    // KnownObjectivesNext - 1. Within one start the objective is a pure function of the point
    // and the lag table, and the line search asks again for values that are known: phi(0) is the
    // value at X, and the step taken is a point whose value the line search formed.
    bool RemembersObjectives = false;
    std::array<KnownObjective, 4> KnownObjectives{};
    std::size_t KnownObjectivesFilled = 0;
    std::size_t KnownObjectivesNext = 0;

    // The structures being fitted: the first StructureCount of Structures.
    [[nodiscard]] std::span<const Structure> Layout() const
    {
        const std::int32_t n = StructureCount < kMaxStructures ? StructureCount : kMaxStructures;
        return {Structures.data(), static_cast<std::size_t>(n < 0 ? 0 : n)};
    }

    // Structures := `layout` (at most kMaxStructures of it), StructureCount its length.
    void Load(std::span<const Structure> layout)
    {
        const std::size_t n = layout.size() < Structures.size() ? layout.size() : Structures.size();
        for (std::size_t s = 0; s < n; ++s) Structures[s] = layout[s];
        StructureCount = static_cast<std::int32_t>(n);
    }

    // The scratch lists of points formed together: Trial, then the four of StencilTrials.
    static constexpr std::size_t kScratchTrials = 5;
    [[nodiscard]] Structure* ScratchTrial(std::size_t j) { return j == 0 ? Trial.data() : StencilTrials[j - 1].data(); }
};

// Thrown by FitObjective when the cancel flag is found raised while WatchRunning is set; caught by
// MinimiseFromStart, which then ends the start as a cancel between iterations would. It never
// leaves MinimiseFromStart.
struct StartCancelled {};

// Packs Structures into X (the joint fit: the start of ctx.Directions in the joint layout), sets
// ParamCount, GradientScale, Tolerance and resets the leading block of InverseHessian to the
// identity.
void InitMinimiser(MinimiserState& ws, const FitContext& ctx);

// The criterion for parameter vector P (nugget contribution and ranges taken as absolute
// values). Arithmetic errors of the criterion propagate; with ws.WatchRunning set, a raised
// cancel flag raises StartCancelled before the criterion is computed. With
// ws.RemembersObjectives set, a point among ws.KnownObjectives (its entries equal bit for bit,
// the lag table at the same revision) takes its known value: counted as an evaluation, and in
// ObjectiveValuesReused.
[[nodiscard]] double FitObjective(MinimiserState& ws, const FitContext& ctx, const ParameterVector& P);

// The difference step of both stencils, 1/GradientScale held as a 64-bit float.
[[nodiscard]] double DifferenceStep(const MinimiserState& ws);

// Empties ws.KnownObjectives.
void ForgetKnownObjectives(MinimiserState& ws);

// phi(t) = FitObjective(X + t * Direction), the objective along the search direction; each entry
// of the evaluation point is held as a 64-bit float.
[[nodiscard]] double LineObjective(MinimiserState& ws, const FitContext& ctx, double t);

// {LineObjective(t1), LineObjective(t2)}, in that order, bit for bit and with the counts, the
// errors and the cancel of that order; the two are formed in one pass over the lags where that
// gives the same.
[[nodiscard]] std::array<double, 2> LineObjectivesOfTwo(MinimiserState& ws, const FitContext& ctx, double t1,
                                                       double t2);

// {LineObjective(t), DirectionalDerivative(t)}, in that order, as LineObjectivesOfTwo: the five
// points in one pass where that gives the same.
[[nodiscard]] std::array<double, 2> LineValueAndSlope(MinimiserState& ws, const FitContext& ctx, double t);

// Five-point central differences with h = 1/GradientScale: fills Gradient and GradientChange.
void NumericalGradient(MinimiserState& ws, const FitContext& ctx);

// Derivative of phi(t) = FitObjective(X + t * Direction) with respect to t, five-point stencil.
[[nodiscard]] double DirectionalDerivative(MinimiserState& ws, const FitContext& ctx, double t);

// Step length along Direction by bracketing and cubic interpolation; 0 means no step.
[[nodiscard]] double LineSearch(MinimiserState& ws, const FitContext& ctx, double initialStep);

// The relative-change part of the convergence test: |(F - Fref) / Fref| >= tolerance. A zero
// reference counts as no change when F is 0 too and as a change of at least the tolerance
// otherwise, so that an exact fit never divides by zero.
[[nodiscard]] bool RelativeChangeReaches(double F, double Fref, double tolerance);

// The DFP update of InverseHessian after the step alpha * Direction, with y = GradientChange:
// H := H + (alpha D D^T) / (D . y) - (H y)(H y)^T / (y^T H y), writing UpdateA and UpdateB.
// Returns false, leaving InverseHessian as it is, when y^T H y or D . y is 0: the update breaks
// down and the start ends.
[[nodiscard]] bool UpdateInverseHessian(MinimiserState& ws, double alpha);

// Davidon-Fletcher-Powell minimisation from the start values in Structures. `onIterating` is
// called once the start-up has the objective value of the start values, before their gradient
// (the run shows its Cancel state there); either callable may be empty. A start ends on cancel
// (the flag raised after the event processing, or seen by any objective evaluation of an
// iteration), after MaxIterations iterations (as a cancel would leave it), on convergence, or
// when the line search or the update breaks down; ws.End tells which. Returns F, the objective
// value at the X it leaves; a cancel inside an iteration leaves the last X whose value was
// computed in full. Arithmetic errors of the objective propagate.
double MinimiseFromStart(MinimiserState& ws, const FitContext& ctx, const std::function<void()>& onIterating);

// MinimiseFromStart from the structures of `start`, loaded into ws.Structures: how the start
// ended, with the evaluations it took.
StartOutcome MinimiseFromStart(MinimiserState& ws, const FitContext& ctx, const NestedModel& start,
                               const std::function<void()>& onIterating);

} // namespace kardel
