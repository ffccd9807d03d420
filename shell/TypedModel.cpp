// Fit error of the model typed into the model table.
#include "shell/TypedModel.h"

#include "core/data/Errors.h"
#include "shell/FormatValue.h"

namespace kardel {

namespace {

constexpr double kNoValue = -1;

} // namespace

TypedModel ReadTableModel(const ModelTable& table, const VariogramData& data)
{
    TypedModel model;
    auto gap = [&model](TypedModelGap kind, int row) {
        model.Gap = kind;
        model.GapRow = row;
        return model;
    };
    if (data.lags.count() == 0) return gap(TypedModelGap::NoData, 0);

    const int rows = table.rowCount();
    for (int j = 1; j < rows && model.Count < kMaxStructures; ++j) {
        if (!table.isChecked(j)) continue;
        Structure& s = model.Structures[static_cast<std::size_t>(model.Count++)];
        s.type = static_cast<StructureType>(j - 1);

        const std::string ccText = table.cell(kCcColumn, j);
        if (ccText.empty()) return gap(TypedModelGap::EmptyCc, j);
        // In the nugget row this is the merged header's text, which is never empty.
        const std::string aText = table.cell(kRangeColumn, j);
        if (aText.empty()) return gap(TypedModelGap::EmptyA, j);

        s.c = NormaliseGamma(CellTextToFloat(ccText), data.maxGamma());
        if (ParameterCountOf(s.type) == 1) {
            // A type without a range (the nugget): only its sign is tested; its range cell is
            // never converted.
            if (NormaliseGamma(0, data.maxGamma()) > s.c) return gap(TypedModelGap::NegativeNugget, j);
        } else {
            s.a = CellTextToFloat(aText);
            if (s.a < 0) return gap(TypedModelGap::NegativeRange, j);
        }
    }
    if (model.Count == 0) return gap(TypedModelGap::NoStructure, 0);
    return model;
}

double ComputeTableFitError(const ModelTable& table, const VariogramData& data, Criterion method)
{
    const TypedModel model = ReadTableModel(table, data);
    if (model.Gap != TypedModelGap::None) return kNoValue;
    return CriterionError(method, model.Structures, model.Count, data.lags);
}

std::string FitErrorText(double value, int roundDigits)
{
    if (value == kNoValue) return "?";
    return FormatValue(value, roundDigits);
}

} // namespace kardel
