// Nested variogram models: the structure types and their evaluation at a distance.
#pragma once

#include <array>
#include <cstdint>

#include "core/data/Errors.h"

namespace kardel {

// Structure type; its code is the model-table row minus one.
enum class StructureType : std::uint8_t { Nugget, Spherical, Exponential, Gaussian, Power };

// One structure of a nested model.
struct Structure {
    StructureType type = StructureType::Nugget;
    double a = 0;  // range in distance units (power: the exponent); unused by the nugget
    double c = 0;  // contribution in normalised variogram units (power: the coefficient)
};

inline constexpr int kMaxStructures = 100;
// A nested model: only the first `count` entries, counted separately, are in use.
using StructureList = std::array<Structure, kMaxStructures>;

// base^exponent by the system's four rules (0 exponent, 0 base, integral exponent by repeated
// squaring, otherwise exp(exponent * ln(base))). Raises InvalidOperationError for ln of a negative base.
[[nodiscard]] Extended RaiseToPower(Extended base, Extended exponent);

// Value of the nested model made of the first `count` structures at distance h.
// Raises ZeroDivideError / InvalidOperationError for an exponential or Gaussian range of 0, InvalidOperationError for a
// fractional power of a negative distance, OverflowError when the sum leaves the double range.
[[nodiscard]] double EvaluateModel(const StructureList& structures, std::int32_t count, double h);

} // namespace kardel
