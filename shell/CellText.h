// The texts of the model table's cells as numbers.
#pragma once

#include <string>

namespace kardel {

// The text of a model-table cell as a number: leading and trailing spaces, an optional sign,
// digits with the locale's decimal separator or "." (either group of digits may be empty but
// not both without a separator), an optional exponent. Throws ConversionError otherwise, and
// OverflowError for a value beyond the double range.
[[nodiscard]] double CellTextToFloat(const std::string& text);

} // namespace kardel
