// The structure types of a nested variogram model: one table row per type. Everything that
// depends on the kind of a structure (its name, how many parameters the fit gives it, whether it
// has a range and a sill, its GSLIB code) reads this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kardel {

enum class StructureType : std::uint8_t { Nugget, Spherical, Exponential, Gaussian, Power };

struct StructureTypeInfo {
    StructureType type;
    std::string_view name;  // row header, plot legend, kardel-fit --models (case ignored)
    int parameterCount;     // 1: the contribution (as |x|); 2: a (as |x|), then the signed contribution
    bool hasRange;          // a is a distance: a plot sample, the curve's end without lags
    bool hasSill;           // its contribution adds to the total sill
    int gslibCode;          // "it" of a GSLIB structure line; the nugget goes on line 1
    double aLow, aHigh;     // valid a; outside, the term is the constant 1e-23 (power: [0, 2])
};

inline constexpr double kUnbounded = std::numeric_limits<double>::max();

inline constexpr std::array<StructureTypeInfo, 5> kStructureTypes{{
    {StructureType::Nugget, "Nugget", 1, false, true, 0, 0, kUnbounded},
    {StructureType::Spherical, "Spherical", 2, true, true, 1, 0, kUnbounded},
    {StructureType::Exponential, "Exponential", 2, true, true, 2, 0, kUnbounded},
    {StructureType::Gaussian, "Gaussian", 2, true, true, 3, 0, kUnbounded},
    {StructureType::Power, "Power", 2, false, false, 4, 0, 2},
}};

[[nodiscard]] constexpr std::size_t Index(StructureType type) { return static_cast<std::size_t>(type); }
[[nodiscard]] constexpr bool IsKnown(StructureType type) { return Index(type) < kStructureTypes.size(); }
// The row of a known type (IsKnown); a code outside the table has no row.
[[nodiscard]] constexpr const StructureTypeInfo& Info(StructureType type) { return kStructureTypes[Index(type)]; }

// Parameters that the fit gives a structure of this type; a code outside the table counts as a
// two-parameter type, as every type other than the nugget does.
[[nodiscard]] constexpr int ParameterCountOf(StructureType type)
{
    return IsKnown(type) ? Info(type).parameterCount : 2;
}

// The type whose name is `name`, case ignored ("spherical", "NUGGET").
[[nodiscard]] std::optional<StructureType> StructureTypeNamed(std::string_view name);

// Ticked structure types, in table order (element Index(type)).
using StructureTypeSet = std::array<bool, kStructureTypes.size()>;

namespace detail {
[[nodiscard]] constexpr bool RowsFollowTheEnum()
{
    for (std::size_t i = 0; i < kStructureTypes.size(); ++i)
        if (Index(kStructureTypes[i].type) != i) return false;
    return true;
}
} // namespace detail
static_assert(detail::RowsFollowTheEnum(), "row i of kStructureTypes must describe type i");

} // namespace kardel
