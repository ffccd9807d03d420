// The lag table: the experimental variogram that the user loaded, one entry per lag.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace kardel {

// One lag of the experimental variogram.
struct LagEntry {
    double distance = 0;     // average distance of the lag, in the units of the input file
    double gamma = 0;        // variogram value: raw when read, divided by MaxGamma after a load
    std::int32_t pairs = 0;  // number of data pairs of the lag
};

// The lag table, with a fixed capacity of 100001 entries held in one contiguous block that
// never moves, so that an entry handed out by Add stays valid until Clear.
class LagTable {
public:
    static constexpr std::int32_t kCapacity = 100001;

    LagTable();
    ~LagTable();
    LagTable(const LagTable&) = delete;
    LagTable& operator=(const LagTable&) = delete;

    // Appends a zero-filled entry, hands it to the caller to fill in place and returns the new
    // Count. Throws ListIndexError (with the index kCapacity) when all slots are in use.
    std::int32_t add(LagEntry*& entry);

    // A copy of entry `index`; throws ListIndexError for an index outside 0 .. Count - 1.
    [[nodiscard]] LagEntry at(std::int32_t index) const;

    // Overwrites entry `index` with a copy of `entry`; throws ListIndexError like GetEntry.
    void setAt(std::int32_t index, const LagEntry& entry);

    // Releases every entry; Count becomes 0.
    void clear();

    [[nodiscard]] std::int32_t count() const { return FCount; }

    // Moves on at every Add, SetAt and Clear: a value formed from the table at one revision
    // holds for the table as long as the revision stays (entries filled in place after their
    // Add belong to the load that added them).
    [[nodiscard]] std::uint64_t revision() const { return FRevision; }

    // Read-only view of entries 0 .. Count - 1, for the criteria's hot loops.
    [[nodiscard]] std::span<const LagEntry> entries() const { return {FSlots.get(), static_cast<std::size_t>(FCount)}; }

private:
    void CheckIndex(std::int32_t index) const;

    std::unique_ptr<LagEntry[]> FSlots;  // allocated on the first Add, kCapacity entries
    std::int32_t FCount = 0;
    std::uint64_t FRevision = 0;
};

// The normalisation of variogram values by MaxGamma, the largest raw value of a load.
// x / MaxGamma, stored as a 64-bit float; raises the division errors for a MaxGamma of 0.
[[nodiscard]] double NormaliseGamma(double x, double maxGamma);
// x * MaxGamma, stored as a 64-bit float.
[[nodiscard]] double DenormaliseGamma(double x, double maxGamma);

} // namespace kardel
