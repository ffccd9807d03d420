// A nested variogram model as a value: its structures and how many of them are in use.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/data/Errors.h"
#include "core/model/StructureType.h"

namespace kardel {

// One structure of a nested model.
struct Structure {
    StructureType type = StructureType::Nugget;
    double a = 0;  // range in distance units (power: the exponent); unused by the nugget
    double c = 0;  // contribution in normalised variogram units (power: the coefficient)

    friend bool operator==(const Structure&, const Structure&) = default;
};

inline constexpr int kMaxStructures = 100;
using StructureList = std::array<Structure, kMaxStructures>;

// A nested model: the first `count` structures are in use (normalised contributions).
struct NestedModel {
    StructureList structures{};
    std::int32_t count = 0;

    [[nodiscard]] std::span<const Structure> used() const
    {
        const std::int32_t n = count < 0 ? 0 : (count < kMaxStructures ? count : kMaxStructures);
        return {structures.data(), static_cast<std::size_t>(n)};
    }
    // Appends s; throws ListIndexError(kMaxStructures) when the list is full.
    void append(Structure s)
    {
        if (count < 0 || count >= kMaxStructures) throw ListIndexError(kMaxStructures);
        structures[static_cast<std::size_t>(count++)] = s;
    }

    // Equal models use the same structures with the same values; what lies beyond the structures
    // in use is no part of the model.
    friend bool operator==(const NestedModel& x, const NestedModel& y) { return std::ranges::equal(x.used(), y.used()); }
};

} // namespace kardel
