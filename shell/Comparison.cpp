// A model kept for comparison.
#include "shell/Comparison.h"

#include "shell/FormatValue.h"
#include "shell/TypedModel.h"

namespace kardel {
namespace {

std::string CriterionText(Criterion criterion, const std::optional<NestedModel>& model, const VariogramData& data,
                          int roundDigits)
{
    if (!model || data.lags.count() == 0) return "?";
    try {
        return FormatValue(CriterionError(criterion, model->structures, model->count, data.lags), roundDigits);
    } catch (const std::exception&) {
        return "?";  // a model of 0 at a lag has no weighted criterion
    }
}

} // namespace

std::optional<NestedModel> TableModelIfComplete(const ModelTable& table, const VariogramData& data)
{
    try {
        const TypedModel typed = ReadTableModel(table, data);
        if (typed.Gap != TypedModelGap::None) return std::nullopt;
        NestedModel model;
        model.structures = typed.Structures;
        model.count = typed.Count;
        return model;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<ComparisonRow> CompareWithKept(const std::optional<NestedModel>& current, const KeptModel& kept,
                                           const VariogramData& data, int roundDigits)
{
    std::vector<ComparisonRow> rows;
    for (const CriterionInfo& info : kCriteria)
        rows.push_back({std::string(info.name), CriterionText(info.criterion, current, data, roundDigits),
                        CriterionText(info.criterion, kept.model, data, roundDigits)});
    return rows;
}

std::string KeptLegendText(const KeptModel& kept)
{
    return "Kept model, " + std::string(Info(kept.method).name) + " " + kept.fitErrorText;
}

} // namespace kardel
