// Files of several variogram blocks: a variogram program writes one block per variogram and
// direction into one file, each a title line and the lag lines that follow it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/LagTable.h"
#include "core/io/VariogramReader.h"

namespace kardel {

// One block of a variogram file, as read: raw variogram values, not yet normalised.
struct VariogramBlock {
    std::string title;            // the title line, without its line end
    std::int32_t titleLine = 1;   // 1-based line of the title in the file
    std::vector<LagEntry> lags;   // the lags of the block, raw Gamma as read
    LagEntry maxGammaLag{};       // the first entry with the largest raw Gamma; Gamma -1 without lags
    std::int64_t totalPairs = 0;  // sum of Pairs over the lags

    [[nodiscard]] double maxGamma() const { return maxGammaLag.gamma; }
    [[nodiscard]] std::int32_t lagCount() const { return static_cast<std::int32_t>(lags.size()); }
};

// The blocks of a file. A block is a title line and the lag lines after it, read by the rules
// of a one-block file, up to the next line whose first item is not a number, or the end of
// the file (its first Ctrl-Z). A file of one block gives one block whose lags are exactly those
// ReadInputBytes reads. Throws KardelError, its message naming the block (1-based) and the
// line, for the faults that make ReadInputBytes fail.
[[nodiscard]] std::vector<VariogramBlock> ReadVariogramBlocks(std::string_view bytes);

// The data of a file holding `block` alone: its lags normalised by its own MaxGamma, digit for
// digit what ReadInputBytes leaves for that file; throws as the normalisation does.
void LoadBlock(const VariogramBlock& block, VariogramData& data);

} // namespace kardel
