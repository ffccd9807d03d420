// Nested variogram models: the structure types and their evaluation at a distance.
#pragma once

#include <array>
#include <cstdint>

#include "core/data/Errors.h"

namespace kardel {

// Structure type; its code is the model-table row minus one.
enum TModelType : std::uint8_t { mtNugget, mtSpherical, mtExponential, mtGaussian, mtPower };

// One structure of a nested model.
struct TModelStructure {
    std::uint8_t ModelType = mtNugget;  // a TModelType code
    double A = 0;  // range in distance units (power: the exponent); unused by the nugget
    double C = 0;  // contribution in normalised variogram units (power: the coefficient)
};

inline constexpr int MaxStructures = 100;
// A nested model: only the first `count` entries, counted separately, are in use.
using TStructureList = std::array<TModelStructure, MaxStructures>;

// base^exponent by the system's four rules (0 exponent, 0 base, integral exponent by repeated
// squaring, otherwise exp(exponent * ln(base))). Raises EInvalidOp for ln of a negative base.
[[nodiscard]] Extended RaiseToPower(Extended base, Extended exponent);

// Value of the nested model made of the first `count` structures at distance h.
// Raises EZeroDivide / EInvalidOp for an exponential or Gaussian range of 0, EInvalidOp for a
// fractional power of a negative distance, EOverflow when the sum leaves the double range.
[[nodiscard]] double EvaluateModel(const TStructureList& structures, std::int32_t count, double h);

} // namespace kardel
