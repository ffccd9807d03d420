// Files of several variogram blocks: a variogram program writes one block per variogram and
// direction into one file, each a title line and the lag lines that follow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"
#include "core/io/VariogramReader.h"

namespace kardel {

// One block of a variogram file, as read: raw variogram values, not yet normalised.
struct VariogramBlock {
    std::string title;            // the title line, without its line end (bytes as in the file)
    std::int32_t titleLine = 1;   // 1-based line of the title in the file
    std::vector<LagEntry> lags;   // the lags of the block, raw Gamma as read
    LagEntry maxGammaLag{};       // the first entry with the largest raw Gamma; Gamma -1 without lags
    std::int64_t totalPairs = 0;  // sum of Pairs over the lags
    std::int32_t largestLine = 0; // 1-based line of the first lag with the largest raw Gamma; 0 without lags

    [[nodiscard]] double maxGamma() const { return maxGammaLag.gamma; }
    [[nodiscard]] std::int32_t lagCount() const { return static_cast<std::int32_t>(lags.size()); }
};

// Where one block stands in the bytes of its file: [begin, end), from the first byte of its
// title line to the first byte of the next block's title line (or the end of the bytes). These
// bytes, saved alone, are a file holding that block alone.
struct VariogramBlockSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int32_t titleLine = 1;  // 1-based line of the title in the file
};

// A fault of a file of blocks: the reader's own reason, with the block (1-based), the line
// (1-based, of the whole file) and the column (1-based, in bytes; 0 for a fault of a whole line)
// at which it stands. what() is FaultText of them: "Block 2, line 14, column 3: " + reason.
class VariogramBlockError : public InputOutputError {
public:
    VariogramBlockError(std::int32_t block, std::int32_t line, const std::string& reason, std::int32_t column = 0);
    [[nodiscard]] std::int32_t block() const { return block_; }
    [[nodiscard]] std::int32_t line() const { return line_; }
    [[nodiscard]] std::int32_t column() const { return column_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::int32_t block_;
    std::int32_t line_;
    std::int32_t column_;
    std::string reason_;
};

// True when `item` is a number: a valid integer in its first 32 characters or a valid real in
// its first 64, as the reader would take it (a real beyond a double counts as a number).
[[nodiscard]] bool IsNumberItem(std::string_view item);

// The blocks of a file, by its lines alone (nothing is converted but the first four items of a
// line): block 1 begins at line 1; a later line begins the next block when it is a title, that is
// neither blank nor a lag line. A lag line is one whose first item is a number, or whose second
// to fourth items are numbers (the first item then being no lag number, such as "***", is a
// fault of the lag line that the block's reading reports). Lines end with LF; the bytes end at
// their first Ctrl-Z. Always at least one block; exactly one for a file whose every line after
// the title is a lag line or blank, and that span is all of `bytes`. Never throws.
[[nodiscard]] std::vector<VariogramBlockSpan> SplitVariogramBlocks(std::string_view bytes);

// The blocks of a file, each read from its span by the rules of a one-block file (a block is by
// construction read as the file holding it alone). A file of one block gives one block whose
// lags are exactly those ReadInputBytes reads. Throws InputOutputError for a file larger than
// kMaxInputFileBytes; every other reading fault, and a NUL byte anywhere after line 1 of the
// file, throws VariogramBlockError naming the block and the line. A block whose normalisation
// would fail (its largest value 0) is read: LoadBlock raises that fault when it is chosen.
[[nodiscard]] std::vector<VariogramBlock> ReadVariogramBlocks(std::string_view bytes);

// The data of a file holding `block` alone: its lags normalised by its own MaxGamma, digit for
// digit what ReadInputBytes leaves for that file; throws as the checks before the normalisation
// and the normalisation do (and ListIndexError for more lags than the table holds), leaving the
// table empty and MaxGamma -1.
void LoadBlock(const VariogramBlock& block, VariogramData& data);

// LoadBlock that returns its fault (nullopt when loaded) instead of raising it, placed at the
// block's title line (no lags) or at the line of its largest value.
[[nodiscard]] std::optional<ReadFault> TryLoadBlock(const VariogramBlock& block, VariogramData& data);

} // namespace kardel
