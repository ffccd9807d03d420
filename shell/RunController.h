// The Run button of the main window: a multi-start fit of the ticked structure types to one lag
// table, its states, messages, progress and the result written into the model table.
#pragma once

#include <string>

#include "core/fit/FitCallback.h"
#include "core/fit/FitOptions.h"
#include "core/fit/FitSummary.h"
#include "core/fit/MultiStart.h"
#include "core/fit/StartPlan.h"
#include "core/io/VariogramReader.h"
#include "core/model/NestedModel.h"
#include "shell/ModelTable.h"
#include "shell/RunControllerOf.h"
#include "shell/RunObserver.h"
#include "shell/TypedModel.h"

namespace kardel {

// The fit of one lag table: the check boxes are read afresh before every start, so a tick
// changed during a run takes effect at the next start.
struct OneTableFit {
    using Data = VariogramData;
    using RunData = LagTable;
    using Model = NestedModel;
    using Summary = FitSummary;
    using FitErrorTexts = std::string;  // the Fit Error box

    static constexpr auto* kDefaultRunner = &RunMultiStart;

    [[nodiscard]] static const LagTable& StartLags(const VariogramData& data) { return data.lags; }
    [[nodiscard]] static const LagTable& RunDataOf(const VariogramData& data) { return data.lags; }
    [[nodiscard]] static FitSummary& RunOf(FitSummary& summary) { return summary; }
    [[nodiscard]] static const FitSummary& RunOf(const FitSummary& summary) { return summary; }

    [[nodiscard]] static TypedModelGap ReadTypedModel(const ModelTable& table, const VariogramData& data,
                                                      NestedModel& model);
    static void ClearResultCells(ModelTable& table, const VariogramData& data);
    static void WriteResult(ModelTable& table, const FitSummary& summary, const VariogramData& data, int roundDigits);
    // The best error in normalised units.
    [[nodiscard]] static std::string FitErrorTextsOf(const FitSummary& summary, const VariogramData& data,
                                                     int roundDigits);

    class Plan {
    public:
        // `given`: a refinement's one start; nullptr for a start from every lag.
        Plan(ModelTable& table, const VariogramData& data, const NestedModel* given);
        [[nodiscard]] const StartPlan& startPlan() const { return plan_; }
        // The best start's model (the summary holds it).
        [[nodiscard]] NestedModel bestSoFar(const FitSummary& soFar) const { return soFar.bestModel; }

    private:
        StartPlan plan_;
    };
};

// What the main window shows of a run beside its table: the best model of one table and the
// Fit Error box's text.
using RunObserver = RunObserverOf<NestedModel, std::string>;
using RunController = RunControllerOf<OneTableFit>;
// What computes a run's starts for the controller: RunMultiStart unless a window puts the
// computation elsewhere.
using MultiStartRunner = RunController::Runner;

extern template class RunControllerOf<OneTableFit>;

} // namespace kardel
