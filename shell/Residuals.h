// How far the model lies from each lag: the residuals of a model against the loaded lags, for
// the plot window's residual table and kardel-fit --residuals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/io/VariogramReader.h"
#include "core/model/Criteria.h"
#include "core/model/NestedModel.h"

namespace kardel {

// One lag of non-zero distance, in the units of the file.
struct ResidualRow {
    std::int32_t lag = 0;     // its index in the lag table, as the run summary's start lags count
    double distance = 0;
    double value = 0;         // the experimental semivariance
    double model = 0;         // the model's value at the lag's distance
    double residual = 0;      // value - model
    // Weighted least squares: sqrt(pairs) * (value - model) / model, whose square is the lag's
    // share of the criterion; none under least squares, for a lag of value 0 (left out of the
    // criterion) and where the model is 0.
    std::optional<double> weighted;
    std::int32_t pairs = 0;
};

// The residuals of `model` (normalised contributions) against the lags of `data`, every lag of
// non-zero distance in table order. Arithmetic errors of the model propagate.
[[nodiscard]] std::vector<ResidualRow> ComputeResiduals(const NestedModel& model, const VariogramData& data,
                                                        Criterion criterion);

// The column headers: lag, distance, value, model, residual, (weighted,) pairs.
[[nodiscard]] std::vector<std::string> ResidualHeaders(Criterion criterion);
// The cells of one row as text, in the order of the headers; numbers with "." and up to 6
// significant digits.
[[nodiscard]] std::vector<std::string> ResidualCells(const ResidualRow& row, Criterion criterion);
// The table with a header line, the cells joined by `separator` ("\t" for the clipboard), one
// line per row, each ending in "\n".
[[nodiscard]] std::string ResidualTableText(const std::vector<ResidualRow>& rows, Criterion criterion,
                                            const std::string& separator);

} // namespace kardel
