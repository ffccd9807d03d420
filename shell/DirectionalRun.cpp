// The Directions window's kind of fit: the used directions and the structure table.
#include "shell/DirectionalRun.h"

#include <span>
#include <utility>

namespace kardel {

TypedModelGap DirectionsFit::ReadTypedModel(const ModelTable& table, const DirectionalData& data,
                                            DirectionalModel& model)
{
    DirectionalTypedModel typed = ReadDirectionalTableModel(table, data);
    if (typed.gap == TypedModelGap::None) model = std::move(typed.model);
    return typed.gap;
}

void DirectionsFit::ClearResultCells(ModelTable& table, const DirectionalData& data)
{
    ClearDirectionalResultCells(table, data);
}

void DirectionsFit::WriteResult(ModelTable& table, const DirectionalSummary& summary, const DirectionalData& data,
                                int roundDigits)
{
    WriteDirectionalModel(table, summary.bestModel, data, roundDigits);
}

DirectionalFitErrorTexts DirectionsFit::FitErrorTextsOf(const DirectionalSummary& summary, const DirectionalData& data,
                                                        int roundDigits)
{
    return DirectionalRunFitErrorTexts(summary, data, roundDigits);
}

DirectionsFit::Plan::Plan(ModelTable& table, const DirectionalData& data, const DirectionalModel* given)
    : data_(data), types_(ReadTickedTypes(table)), given_(given),
      plan_(given != nullptr ? StartPlan::FromModel(*given) : StartPlan::Fixed(types_))
{
}

DirectionalModel DirectionsFit::Plan::bestSoFar(const FitSummary& soFar) const
{
    if (!soFar.hasResult()) return DirectionalModel{};
    if (given_ == nullptr && !layout_) layout_ = BuildDirectionalStartModel(types_, data_, soFar.bestStartLag);
    return DirectionalUnpackedModel(given_ != nullptr ? *given_ : *layout_, data_,
                                    std::span<const double>(soFar.bestParameters));
}

template class RunControllerOf<DirectionsFit>;

} // namespace kardel
