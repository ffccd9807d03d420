// The objectives that the minimiser works on: the criterion of one lag table, and the joint fit's
// criterion summed over its directions. The minimiser, the line search and the numerical
// derivatives (Objective.cpp) reach either one only through what MinimisedObjective names, bound
// at compile time: the hot loops make no virtual call.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/data/LagTable.h"
#include "core/fit/DirectionalObjective.h"
#include "core/fit/MinimiserState.h"
#include "core/model/Criteria.h"
#include "core/model/Parameters.h"

namespace kardel {

// An objective of the parameter vector. Every value is a pure function of its point (and the data
// it was made for); an arithmetic error of the criterion propagates as a MathError. Where several
// points are formed together, the values equal those of value() bit for bit, and where one of them
// raises, some MathError leaves (not necessarily the first point's): the caller then forms them one
// by one to have the error of that order.
//   pack(x)                 the start in the objective's layout; returns the parameter count
//   value(p)                the objective at p
//   valuesOf(points, f)     f[j] = value(*points[j]), two or five points (a line search's)
//   keepAtX(x)              keeps what the stencils of a gradient at x share; no MathError leaves
//   stencilValues(p, fill, f, atX)
//                           f[j] = value(p after fill(j, p)), j = 0 .. 3, the four points of a
//                           difference stencil; with atX, what keepAtX kept is used
template <class T>
concept MinimisedObjective =
    requires(T& objective, ParameterVector& x, const ParameterVector& p, const std::array<const ParameterVector*, 2>& two,
             std::array<double, 2>& f2, const std::array<const ParameterVector*, 5>& five, std::array<double, 5>& f5) {
        { objective.pack(x) } -> std::same_as<std::int32_t>;
        { objective.value(p) } -> std::same_as<double>;
        objective.valuesOf(two, f2);
        objective.valuesOf(five, f5);
        objective.keepAtX(p);
    };

// The criterion of one lag table, the structures of the minimiser's state giving the layout.
class TableObjective {
public:
    TableObjective(MinimiserState& ws, Criterion method, const LagTable& lags)
        : ws_(ws), method_(method), lags_(lags)
    {
    }

    std::int32_t pack(ParameterVector& x) { return PackParameters(layout(), x); }

    // Unpacks p into the working copy: the nugget's contribution and every range enter the model
    // as absolute values, the other contributions with their sign. One or two structures are
    // unpacked straight into the criterion's loop.
    [[gnu::always_inline]] double value(const ParameterVector& p)
    {
        const std::span<const Structure> structures = layout();
        if (const PackedCriterion packed = chosenPackedCriterion(structures)) return packed(structures.data(), p, lags_);
        UnpackParameters(structures, p, ws_.Trial.data());
        return CriterionError(method_, ws_.Trial, ws_.StructureCount, lags_);
    }

    template <std::size_t N>
    void valuesOf(const std::array<const ParameterVector*, N>& points, std::array<double, N>& f)
    {
        const std::span<const Structure> structures = layout();
        ModelSet<N> models{};
        for (std::size_t j = 0; j < N; ++j) {
            Structure* trial = ws_.ScratchTrial(j);
            UnpackParameters(structures, *points[j], trial);
            models[j] = trial;
        }
        CriterionErrorsOf<N>(method_, models, ws_.StructureCount, lags_, f);
    }

    // The stencils of entry i change the structure of entry i alone: the terms of the others at x
    // are formed once for them all (an error there leaves every stencil to form its own). On the
    // largest tables the terms would take megabytes in every worker: there each stencil forms the
    // terms its points share once per lag instead.
    void keepAtX(const ParameterVector& x)
    {
        keptTerms_ = false;
        const std::span<const Structure> structures = layout();
        if (static_cast<std::size_t>(lags_.count()) * structures.size() > kMostKeptTerms) return;
        try {
            UnpackParameters(structures, x, ws_.Trial.data());
            ws_.GradientTerms.form(ws_.Trial.data(), ws_.StructureCount, lags_);
            keptTerms_ = true;
        } catch (const MathError&) {
            ws_.GradientTerms.clear();
        }
    }

    template <class Fill>
    void stencilValues(ParameterVector& p, const Fill& fill, std::array<double, 4>& f, bool atX)
    {
        const std::span<const Structure> structures = layout();
        for (std::size_t j = 0; j < f.size(); ++j) {
            fill(j, p);
            UnpackParameters(structures, p, ws_.StencilTrials[j].data());
        }
        const FourModels models{ws_.StencilTrials[0].data(), ws_.StencilTrials[1].data(), ws_.StencilTrials[2].data(),
                                ws_.StencilTrials[3].data()};
        CriterionErrorsOfFour(method_, models, ws_.StructureCount, lags_, f,
                              atX && keptTerms_ ? &ws_.GradientTerms : nullptr);
    }

private:
    [[nodiscard]] std::span<const Structure> layout() const { return ws_.Layout(); }

    // PackedCriterionFor(method, layout), chosen again only where the criterion, the number of
    // structures or the types of the first two differ from the last choice's.
    PackedCriterion chosenPackedCriterion(std::span<const Structure> structures)
    {
        PackedChoice& last = ws_.LastPackedChoice;
        const auto count = static_cast<std::int32_t>(structures.size());
        const StructureType first = count >= 1 ? structures[0].type : StructureType{};
        const StructureType second = count >= 2 ? structures[1].type : StructureType{};
        if (last.count != count || last.method != method_ || last.types[0] != first || last.types[1] != second)
            [[unlikely]]
            last = {method_, count, {first, second}, PackedCriterionFor(method_, structures)};
        return last.criterion;
    }

    MinimiserState& ws_;
    Criterion method_;
    const LagTable& lags_;
    bool keptTerms_ = false;
};

// The joint fit's criterion, summed over the used directions of `problem` in role order; the
// structures of the minimiser's state give the types.
class JointObjective {
public:
    JointObjective(MinimiserState& ws, Criterion method, const DirectionalProblem& problem)
        : ws_(ws), method_(method), problem_(problem)
    {
    }

    std::int32_t pack(ParameterVector& x) { return PackDirectionalStart(problem_, x); }

    double value(const ParameterVector& p) { return DirectionalFitObjective(problem_, method_, ws_.Layout(), p, ws_.Trial); }

    template <std::size_t N>
    void valuesOf(const std::array<const ParameterVector*, N>& points, std::array<double, N>& f)
    {
        std::array<Structure*, N> trials{};
        for (std::size_t j = 0; j < N; ++j) trials[j] = ws_.ScratchTrial(j);
        DirectionalObjectivesOf<N>(problem_, method_, ws_.Layout(), points, trials, f);
    }

    void keepAtX(const ParameterVector& x)
    {
        KeepDirectionsAtX(problem_, method_, ws_.Layout(), x, ws_.Trial, ws_.DirectionsAtX, kMostKeptTerms);
    }

    template <class Fill>
    void stencilValues(ParameterVector& p, const Fill& fill, std::array<double, 4>& f, bool atX)
    {
        std::array<ParameterVector, 4> points{};
        for (std::size_t j = 0; j < f.size(); ++j) {
            fill(j, p);
            points[j] = p;
        }
        DirectionalObjectivesOfFour(problem_, method_, ws_.Layout(), {&points[0], &points[1], &points[2], &points[3]},
                                    ws_.StencilTrials, f, atX ? std::span<const DirectionAtX>(ws_.DirectionsAtX)
                                                              : std::span<const DirectionAtX>());
    }

private:
    MinimiserState& ws_;
    Criterion method_;
    const DirectionalProblem& problem_;
};

static_assert(MinimisedObjective<TableObjective>);
static_assert(MinimisedObjective<JointObjective>);

// Calls f(objective) with the objective of ctx: the joint fit's where ctx names its directions,
// otherwise the criterion of ctx.lags. The one place that tells the two apart.
template <class F>
[[gnu::always_inline]] inline decltype(auto) WithObjective(MinimiserState& ws, const FitContext& ctx, F&& f)
{
    if (ctx.Directions != nullptr) [[unlikely]] {
        JointObjective objective(ws, ctx.Method, *ctx.Directions);
        return f(objective);
    }
    TableObjective objective(ws, ctx.Method, ctx.lags);
    return f(objective);
}

// The steps of the minimiser on `objective`, the objective of ctx: FitObjective, LineObjectivesOfTwo,
// LineValueAndSlope, DirectionalDerivative, NumericalGradient and LineSearch (MinimiserState.h) are
// these on the objective that WithObjective chooses. Made for TableObjective and JointObjective.
template <MinimisedObjective Objective>
double ObjectiveAt(Objective& objective, MinimiserState& ws, const FitContext& ctx, const ParameterVector& P);
template <MinimisedObjective Objective>
std::array<double, 2> ValuesAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t1,
                                      double t2);
template <MinimisedObjective Objective>
std::array<double, 2> ValueAndSlopeAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t);
template <MinimisedObjective Objective>
double SlopeAlongLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double t);
template <MinimisedObjective Objective>
void GradientAt(Objective& objective, MinimiserState& ws, const FitContext& ctx);
template <MinimisedObjective Objective>
double SearchLine(Objective& objective, MinimiserState& ws, const FitContext& ctx, double initialStep);

#define KARDEL_OBJECTIVE_STEPS(Objective)                                                                              \
    extern template double ObjectiveAt<Objective>(Objective&, MinimiserState&, const FitContext&,                      \
                                                  const ParameterVector&);                                             \
    extern template std::array<double, 2> ValuesAlongLine<Objective>(Objective&, MinimiserState&, const FitContext&,   \
                                                                     double, double);                                  \
    extern template std::array<double, 2> ValueAndSlopeAlongLine<Objective>(Objective&, MinimiserState&,               \
                                                                            const FitContext&, double);                \
    extern template double SlopeAlongLine<Objective>(Objective&, MinimiserState&, const FitContext&, double);          \
    extern template void GradientAt<Objective>(Objective&, MinimiserState&, const FitContext&);                        \
    extern template double SearchLine<Objective>(Objective&, MinimiserState&, const FitContext&, double);
KARDEL_OBJECTIVE_STEPS(TableObjective)
KARDEL_OBJECTIVE_STEPS(JointObjective)
#undef KARDEL_OBJECTIVE_STEPS

} // namespace kardel
