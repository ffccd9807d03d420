// The main window's kind of fit: one lag table and its model table.
#include "shell/RunController.h"

#include "shell/FormatValue.h"

namespace kardel {

TypedModelGap OneTableFit::ReadTypedModel(const ModelTable& table, const VariogramData& data, NestedModel& model)
{
    const TypedModel typed = ReadTableModel(table, data);
    if (typed.Gap == TypedModelGap::None) {
        model.structures = typed.Structures;
        model.count = typed.Count;
    }
    return typed.Gap;
}

void OneTableFit::ClearResultCells(ModelTable& table, const VariogramData& /*data*/) { kardel::ClearResultCells(table); }

void OneTableFit::WriteResult(ModelTable& table, const FitSummary& summary, const VariogramData& data, int roundDigits)
{
    WriteModel(table, summary.bestModel, data.maxGamma(), roundDigits);
}

std::string OneTableFit::FitErrorTextsOf(const FitSummary& summary, const VariogramData& /*data*/, int roundDigits)
{
    return FormatValue(summary.bestError, roundDigits);
}

// The check boxes are read afresh before every start; a refinement's one start is its model.
OneTableFit::Plan::Plan(ModelTable& table, const VariogramData& /*data*/, const NestedModel* given)
    : plan_(given != nullptr ? StartPlan::FromModel(*given)
                             : StartPlan::ReadBeforeEachStart([&table] { return ReadTickedTypes(table); }))
{
}

template class RunControllerOf<OneTableFit>;

} // namespace kardel
