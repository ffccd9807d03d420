// The lag table: the experimental variogram that the user loaded, one entry per lag.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace kardel {

// One lag of the experimental variogram.
struct TLagEntry {
    double Distance = 0;     // average distance of the lag, in the units of the input file
    double Gamma = 0;        // variogram value: raw when read, divided by MaxGamma after a load
    std::int32_t Pairs = 0;  // number of data pairs of the lag
};

// The lag table, with a fixed capacity of 100001 entries held in one contiguous block that
// never moves, so that an entry handed out by Add stays valid until Clear.
class Tlag {
public:
    static constexpr std::int32_t Capacity = 100001;

    Tlag();
    ~Tlag();
    Tlag(const Tlag&) = delete;
    Tlag& operator=(const Tlag&) = delete;

    // Appends a zero-filled entry, hands it to the caller to fill in place and returns the new
    // Count. Throws EListError (with the index Capacity) when all slots are in use.
    std::int32_t Add(TLagEntry*& entry);

    // A copy of entry `index`; throws EListError for an index outside 0 .. Count - 1.
    [[nodiscard]] TLagEntry GetEntry(std::int32_t index) const;

    // Overwrites entry `index` with a copy of `entry`; throws EListError like GetEntry.
    void PutEntry(std::int32_t index, const TLagEntry& entry);

    // Releases every entry; Count becomes 0.
    void Clear();

    [[nodiscard]] std::int32_t Count() const { return FCount; }

    // Read-only view of entries 0 .. Count - 1, for the criteria's hot loops.
    [[nodiscard]] std::span<const TLagEntry> Entries() const { return {FSlots.get(), static_cast<std::size_t>(FCount)}; }

private:
    void CheckIndex(std::int32_t index) const;

    std::unique_ptr<TLagEntry[]> FSlots;  // allocated on the first Add, Capacity entries
    std::int32_t FCount = 0;
};

} // namespace kardel
