// Fit error of the model typed into the model table.
#pragma once

#include <string>

#include "core/model/Criteria.h"
#include "core/io/VariogramReader.h"
#include "shell/ModelTable.h"

namespace kardel {

// The text of a model-table cell as a number: leading and trailing spaces, an optional sign,
// digits with the locale's decimal separator or "." (either group of digits may be empty but
// not both without a separator), an optional exponent. Throws ConversionError otherwise, and
// OverflowError for a value beyond the double range.
[[nodiscard]] double CellTextToFloat(const std::string& text);

// Why the model table does not describe a complete model (the Fit Error box then shows "?").
enum class TypedModelGap { None, NoData, EmptyCc, EmptyA, NegativeNugget, NegativeRange, NoStructure };

// The structure list that the ticked rows of the model table describe.
struct TypedModel {
    StructureList Structures{};
    std::int32_t Count = 0;               // structures built, up to and including GapRow
    TypedModelGap Gap = TypedModelGap::None;
    int GapRow = 0;                       // the row that stopped the reading, for the gaps of a row
};

// Reads the ticked rows in row order into a structure list: contributions converted and
// normalised, ranges converted as typed, the nugget's a cell never converted. Stops at the first
// gap. Conversion errors propagate (an upper row's error comes before a lower row's gap).
[[nodiscard]] TypedModel ReadTableModel(const ModelTable& table, const VariogramData& data);

// The criterion value (normalised units) of the structures ticked in `table`, or exactly -1 when
// the table does not describe a complete model or no data is loaded. Conversion and arithmetic
// errors propagate.
[[nodiscard]] double ComputeTableFitError(const ModelTable& table, const VariogramData& data, Criterion method);

// The Fit Error box text for a value of ComputeTableFitError: "?" for -1, else FormatValue.
[[nodiscard]] std::string FitErrorText(double value, int roundDigits);

} // namespace kardel
