// The lag table: one contiguous block of Capacity entries, allocated once and never moved.
#include "core/data/LagTable.h"

#include "core/data/Errors.h"

namespace kardel {

Tlag::Tlag() = default;

Tlag::~Tlag()
{
    Clear();
}

std::int32_t Tlag::Add(TLagEntry*& entry)
{
    // The block is allocated on the first Add and kept until the table is destroyed, so that
    // every entry handed out stays where it is.
    if (!FSlots) FSlots = std::make_unique<TLagEntry[]>(static_cast<std::size_t>(Capacity));
    // A full table: the next slot would be Capacity, which does not exist.
    if (FCount >= Capacity) throw EListError(Capacity);
    TLagEntry* slot = &FSlots[static_cast<std::size_t>(FCount)];
    *slot = TLagEntry{};
    entry = slot;
    return ++FCount;
}

TLagEntry Tlag::GetEntry(std::int32_t index) const
{
    CheckIndex(index);
    return FSlots[static_cast<std::size_t>(index)];
}

void Tlag::PutEntry(std::int32_t index, const TLagEntry& entry)
{
    CheckIndex(index);
    FSlots[static_cast<std::size_t>(index)] = entry;
}

void Tlag::Clear()
{
    // The entries live in the fixed block; releasing them is forgetting them.
    FCount = 0;
}

void Tlag::CheckIndex(std::int32_t index) const
{
    if (index < 0 || index >= FCount) throw EListError(index);
}

} // namespace kardel
