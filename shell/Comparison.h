// A model kept for comparison: its curve beside the table's on the plot, and both models'
// criteria side by side.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/io/VariogramReader.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"
#include "shell/ModelTable.h"

namespace kardel {

inline constexpr char kKeepForComparisonText[] = "Keep for comparison";
inline constexpr char kClearComparisonText[] = "Clear comparison";
// Keep for comparison with a table that describes no complete model.
inline constexpr char kNothingToKeepText[] =
    "Nothing to keep: the table describes no complete model (give every ticked row its values, or Run first).";
inline constexpr char kComparisonHeadingText[] = "Compared with the kept model";

// The model pinned by Keep for comparison (normalised contributions), with the Fit Error box's
// text and criterion of that moment.
struct KeptModel {
    NestedModel model;
    Criterion method = Criterion::LeastSquares;
    std::string fitErrorText;
};

// The complete model the ticked rows of `table` describe, or nullopt (a gap, or cells that do
// not convert).
[[nodiscard]] std::optional<NestedModel> TableModelIfComplete(const ModelTable& table, const VariogramData& data);

// One line of the side-by-side comparison: a criterion's value for the table's model and for
// the kept one ("?" where it cannot be computed, or the table has no complete model).
struct ComparisonRow {
    std::string label;
    std::string current;
    std::string kept;
};
// Every criterion of both models, in the order of the Method list, through FormatValue.
[[nodiscard]] std::vector<ComparisonRow> CompareWithKept(const std::optional<NestedModel>& current, const KeptModel& kept,
                                                         const VariogramData& data, int roundDigits);

// The kept curve's legend entry: "Kept model, Least Square 0.00268".
[[nodiscard]] std::string KeptLegendText(const KeptModel& kept);

} // namespace kardel
