// Nested variogram models: the structure types and their evaluation at a distance.
#pragma once

#include <array>
#include <cstdint>

#include "core/data/Errors.h"
#include "core/model/NestedModel.h"

namespace kardel {

// base^exponent by the system's four rules (0 exponent, 0 base, integral exponent by repeated
// squaring, otherwise exp(exponent * ln(base))). Raises InvalidOperationError for ln of a negative base.
[[nodiscard]] Extended RaiseToPower(Extended base, Extended exponent);

// Value of the nested model made of the first `count` structures at distance h.
// Raises ZeroDivideError / InvalidOperationError for an exponential or Gaussian range of 0, InvalidOperationError for a
// fractional power of a negative distance, OverflowError when the sum leaves the double range.
[[nodiscard]] double EvaluateModel(const StructureList& structures, std::int32_t count, double h);

} // namespace kardel
