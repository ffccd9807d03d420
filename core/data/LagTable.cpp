// The lag table: one contiguous block of kCapacity entries, allocated once and never moved.
#include "core/data/LagTable.h"

#include "core/data/Errors.h"

namespace kardel {

LagTable::LagTable() = default;

LagTable::~LagTable()
{
    clear();
}

std::int32_t LagTable::add(LagEntry*& entry)
{
    // The block is allocated on the first Add and kept until the table is destroyed, so that
    // every entry handed out stays where it is.
    if (!FSlots) FSlots = std::make_unique<LagEntry[]>(static_cast<std::size_t>(kCapacity));
    // A full table: the next slot would be kCapacity, which does not exist.
    if (FCount >= kCapacity) throw ListIndexError(kCapacity);
    LagEntry* slot = &FSlots[static_cast<std::size_t>(FCount)];
    *slot = LagEntry{};
    entry = slot;
    ++FRevision;
    return ++FCount;
}

LagEntry LagTable::at(std::int32_t index) const
{
    CheckIndex(index);
    return FSlots[static_cast<std::size_t>(index)];
}

void LagTable::setAt(std::int32_t index, const LagEntry& entry)
{
    CheckIndex(index);
    FSlots[static_cast<std::size_t>(index)] = entry;
    ++FRevision;
}

void LagTable::clear()
{
    // The entries live in the fixed block; releasing them is forgetting them.
    FCount = 0;
    ++FRevision;
}

void LagTable::CheckIndex(std::int32_t index) const
{
    if (index < 0 || index >= FCount) throw ListIndexError(index);
}

double NormaliseGamma(double x, double maxGamma)
{
    return Store(Divide(x, maxGamma));
}

double DenormaliseGamma(double x, double maxGamma)
{
    return Store(static_cast<Extended>(x) * maxGamma);
}

} // namespace kardel
