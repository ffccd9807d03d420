// Packing and unpacking of the fit's parameter vector.
#include "core/model/Parameters.h"

#include <algorithm>
#include <cmath>

namespace kardel {

// Converts structures to the fit's flat vector and back. Packing measures the layout first, so a
// vector that is too small throws before x is touched; unpacking takes each type from the layout.
std::int32_t ParameterCount(std::span<const Structure> layout)
{
    std::int32_t count = 0;
    for (const Structure& structure : layout) count += ParameterCountOf(structure.type);
    return count;
}

std::int32_t PackParameters(std::span<const Structure> layout, ParameterVector& x)
{
    if (ParameterCount(layout) > kMaxParameters) throw ListIndexError(kMaxParameters);
    std::size_t j = 0;
    for (const Structure& structure : layout) {
        if (ParameterCountOf(structure.type) != 1) x[j++] = ParameterOfRange(structure.type, structure.a);
        x[j++] = structure.c;
    }
    return static_cast<std::int32_t>(j);
}

double PowerParameterOf(double exponent)
{
    const double a = std::clamp(exponent, kPowerExponentMargin, 2 - kPowerExponentMargin);
    return std::log(a / (2 - a));
}

NestedModel UnpackedModel(const NestedModel& layout, std::span<const double> x)
{
    NestedModel model;
    UnpackParameters(layout, x, model);
    return model;
}

} // namespace kardel
