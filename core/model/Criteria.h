// The two fit criteria: least squares and Cressie's weighted least squares.
#pragma once

#include <cstdint>

#include "core/data/LagTable.h"
#include "core/model/VariogramModel.h"

namespace kardel {

// The criterion chosen in the Method list.
enum TFitMethod : std::uint8_t { fmLeastSquares, fmWeightedLeastSquares };

inline constexpr char SLeastSquare[] = "Least Square";
inline constexpr char SWeightLestSquare[] = "Weight Lest Square";

// Item 0 of the Method list is least squares, every other item weighted least squares.
[[nodiscard]] constexpr TFitMethod MethodFromIndex(int itemIndex)
{
    return itemIndex == 0 ? fmLeastSquares : fmWeightedLeastSquares;
}

// Sum over lags of non-zero distance of (Gamma - model)^2, in squared normalised units.
[[nodiscard]] double LeastSquaresError(const TStructureList& structures, std::int32_t count, const Tlag& lags);

// Sum over lags of non-zero distance and non-zero Gamma of Pairs * (1 - Gamma / model)^2.
// Raises EZeroDivide where the model is 0 at such a lag.
[[nodiscard]] double WeightedLeastSquaresError(const TStructureList& structures, std::int32_t count, const Tlag& lags);

// The criterion of `method`.
[[nodiscard]] double CriterionError(TFitMethod method, const TStructureList& structures, std::int32_t count, const Tlag& lags);

} // namespace kardel
