// The two fit criteria: least squares and Cressie's weighted least squares.
#pragma once

#include <cstdint>

#include "core/data/LagTable.h"
#include "core/model/VariogramModel.h"

namespace kardel {

// The criterion chosen in the Method list.
enum class Criterion : std::uint8_t { LeastSquares, WeightedLeastSquares };

inline constexpr char kLeastSquaresText[] = "Least Square";
inline constexpr char kWeightedLeastSquaresText[] = "Weight Lest Square";

// Item 0 of the Method list is least squares, every other item weighted least squares.
[[nodiscard]] constexpr Criterion CriterionFromIndex(int itemIndex)
{
    return itemIndex == 0 ? Criterion::LeastSquares : Criterion::WeightedLeastSquares;
}

// Sum over lags of non-zero distance of (Gamma - model)^2, in squared normalised units.
[[nodiscard]] double LeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags);

// Sum over lags of non-zero distance and non-zero Gamma of Pairs * (1 - Gamma / model)^2.
// Raises ZeroDivideError where the model is 0 at such a lag.
[[nodiscard]] double WeightedLeastSquaresError(const StructureList& structures, std::int32_t count, const LagTable& lags);

// The criterion of `method`.
[[nodiscard]] double CriterionError(Criterion method, const StructureList& structures, std::int32_t count, const LagTable& lags);

} // namespace kardel
