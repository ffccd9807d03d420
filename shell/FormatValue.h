// The one rule by which numbers become text in the model table and the Fit Error box.
#pragma once

#include <string>

#include "core/fit/FitOptions.h"

namespace kardel {

// Number of decimals of FormatValue (kDefaultRoundDigits): held by a hidden control of the
// window, fixed at 5.

// "0" for 0, "Error" for exactly 1e20, otherwise x rounded to `roundDigits` decimals (halves
// away from zero, the sign kept unless the result is zero) in fixed notation with a ".":
// 0.12346 for 0.123456, -1.00000 for -1, 0.00000 for -0.000001.
[[nodiscard]] std::string FormatValue(double x, int roundDigits = kDefaultRoundDigits);

} // namespace kardel
