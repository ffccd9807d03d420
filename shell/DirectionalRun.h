// The Run button of the Directions window: the joint multi-start fit of the ticked structure
// types to the used directions, its states, messages and progress, and the best model written
// back into the structure table.
#pragma once

#include <optional>

#include "core/fit/DirectionalFit.h"
#include "core/fit/FitSummary.h"
#include "core/fit/StartPlan.h"
#include "core/model/StructureType.h"
#include "shell/DirectionsTable.h"
#include "shell/ModelTable.h"
#include "shell/RunControllerOf.h"
#include "shell/RunObserver.h"
#include "shell/TypedModel.h"

namespace kardel {

// The joint fit of the used directions, its starts from the lags of the Major table: the ticks
// at the click make every start, since the run computes away from the table.
struct DirectionsFit {
    using Data = DirectionalData;
    using RunData = DirectionalData;
    using Model = DirectionalModel;
    using Summary = DirectionalSummary;
    using FitErrorTexts = DirectionalFitErrorTexts;  // the total and each direction's box

    static constexpr auto* kDefaultRunner = &RunDirectionalMultiStart;

    [[nodiscard]] static const LagTable& StartLags(const DirectionalData& data) { return data.lags(Role::Major); }
    [[nodiscard]] static const DirectionalData& RunDataOf(const DirectionalData& data) { return data; }
    [[nodiscard]] static FitSummary& RunOf(DirectionalSummary& summary) { return summary.run; }
    [[nodiscard]] static const FitSummary& RunOf(const DirectionalSummary& summary) { return summary.run; }

    [[nodiscard]] static TypedModelGap ReadTypedModel(const ModelTable& table, const DirectionalData& data,
                                                      DirectionalModel& model);
    static void ClearResultCells(ModelTable& table, const DirectionalData& data);
    static void WriteResult(ModelTable& table, const DirectionalSummary& summary, const DirectionalData& data,
                            int roundDigits);
    [[nodiscard]] static DirectionalFitErrorTexts FitErrorTextsOf(const DirectionalSummary& summary,
                                                                  const DirectionalData& data, int roundDigits);

    class Plan {
    public:
        // `given`: a refinement's one start (it outlives the plan); nullptr for a start from
        // every lag of the types ticked now.
        Plan(ModelTable& table, const DirectionalData& data, const DirectionalModel* given);
        [[nodiscard]] const StartPlan& startPlan() const { return plan_; }
        // The best parameters so far, read in the layout of the start that found them; an empty
        // model before any start found one.
        [[nodiscard]] DirectionalModel bestSoFar(const FitSummary& soFar) const;

    private:
        const DirectionalData& data_;
        StructureTypeSet types_;
        const DirectionalModel* given_;
        StartPlan plan_;
        // The layout every start of the run shares (its types are fixed at the click, and a
        // joint start's layout is its types): built by the first start that finds a model.
        mutable std::optional<DirectionalModel> layout_;
    };
};

// What the Directions window shows of a run beside its table: the best anisotropic model so far
// and the Fit Error boxes' texts.
using DirectionalRunObserver = RunObserverOf<DirectionalModel, DirectionalFitErrorTexts>;
using DirectionalRunController = RunControllerOf<DirectionsFit>;
// What computes a joint run for the controller: RunDirectionalMultiStart unless a window puts the
// computation elsewhere.
using DirectionalRunner = DirectionalRunController::Runner;

extern template class RunControllerOf<DirectionsFit>;

} // namespace kardel
