// Reader of the experimental variogram file and the normalisation by the largest value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/Errors.h"
#include "core/data/LagTable.h"

namespace kardel {

inline constexpr char kFileLoadedText[] = "File is Loaded Successfully.";
inline constexpr char kFileErrorsText[] = "There are some Errors at your input File!";
// The reason the reader gives for a UTF-16 or binary file.
inline constexpr char kNotEightBitText[] = "The variogram file is not 8-bit text (UTF-16 or binary)";
// The reasons for a file that holds no variogram.
inline constexpr char kEmptyFileText[] = "The file is empty";
inline constexpr char kNoLagLineText[] = "The file holds no lag line (a title line, then one line per lag: "
                                         "lag number, distance, variogram value, pairs)";
inline constexpr char kBlockWithoutLagsText[] = "The block holds no lag line";
inline constexpr char kAllValuesZeroText[] = "Every variogram value is 0";
inline constexpr char kAllValuesBelowZeroText[] = "Every variogram value is below 0";

// The offset of a fault of the whole file (its size, a byte-order mark, no lag at all): no place in it.
inline constexpr std::size_t kWholeFile = static_cast<std::size_t>(-1);

// The most bytes a variogram file may hold: its title line and a full lag table of data lines,
// at 1 KiB a line, which leaves room for many further columns. A larger file or stream (such
// as /dev/zero) is refused as soon as the bound is passed, without reading on.
inline constexpr std::size_t kMaxInputFileBytes = std::size_t{1024} * (LagTable::kCapacity + 1);

// The variogram data the window works on: the lag table and the entry with the largest raw
// variogram value of the last load (maxGammaLag; MaxGamma is its Gamma, 0 before any load).
struct VariogramData {
    LagTable lags;
    LagEntry maxGammaLag{};

    [[nodiscard]] double maxGamma() const { return maxGammaLag.gamma; }
};


// The same reader over bytes already in memory (used by LoadInputFile, the tests and the
// fuzzer). Throws KardelError on a malformed file (InputOutputError for more than kMaxInputFileBytes,
// OverflowError for a value beyond a double,
// ListIndexError for a file of more lags than the table holds, the division errors when MaxGamma
// is 0, InputOutputError for a malformed number, a negative number of pairs, a file without a lag
// line (kEmptyFileText, kNoLagLineText), one whose values are all below 0
// (kAllValuesBelowZeroText), and for text that is not 8-bit: a UTF-16 byte-order mark, or a NUL
// byte after the title line); the table is then left empty and MaxGamma at -1.
void ReadInputBytes(std::string_view bytes, VariogramData& data);

// A fault of a variogram file as the user reads it: the reason and where it stands, line and
// column (1-based, the column in bytes); line 0 for a fault of the whole file, column 0 for one
// of a whole line (the line of the largest value, for a fault of the normalisation).
struct ReadFault {
    std::string reason;
    std::int32_t line = 0;
    std::int32_t column = 0;
};

// ReadInputBytes that returns its fault (nullopt when the file loaded) instead of raising it; a
// fault of the normalisation of a largest value of 0 says so.
[[nodiscard]] std::optional<ReadFault> TryReadInputBytes(std::string_view bytes, VariogramData& data);

// The fault `reason` standing at byte `offset` of `bytes`, with its line and column.
[[nodiscard]] ReadFault FaultAt(std::string_view bytes, std::size_t offset, std::string reason);

// The fault of ReadRawLags `e` at its fault offset `offset` in `bytes`: FaultAt with the error's
// message, a number beyond a double named with its item.
[[nodiscard]] ReadFault ReadingFaultAt(std::string_view bytes, std::size_t offset, const std::exception& e);

// The place and the reason of a fault, the detail of a failed load: "Line 14, column 5: reason",
// "Line 7: reason" or "reason"; with `block` above 0 the block first: "Block 2, line 14, column 5: reason".
[[nodiscard]] std::string FaultText(const ReadFault& fault, std::int32_t block = 0);

// The reading of ReadInputBytes without its normalisation and the checks before it: the lags
// with their raw Gamma and maxGammaLag of the raw values (no lags at all is no fault here).
// Throws as ReadInputBytes does for everything else, leaving the table empty and MaxGamma at -1;
// `faultOffset`, when given, then holds the byte offset in `bytes` of the item, lag or NUL byte
// at which the fault stands (kWholeFile for a fault of the whole file: its size, a byte-order
// mark). `largestOffset`, when given, receives the offset of the first lag with the largest raw
// Gamma, whatever its sign (kWholeFile without lags).
void ReadRawLags(std::string_view bytes, VariogramData& data, std::size_t* faultOffset = nullptr,
                 std::size_t* largestOffset = nullptr);

// The checks of raw lags before their normalisation: a table without lags (InputOutputError with
// `noLagsText`) and one whose values are all below 0 (kAllValuesBelowZeroText) are no variogram;
// all 0 fails in the normalisation itself.
void CheckBeforeNormalising(const VariogramData& data, const char* noLagsText);

// The reason shown for a fault `what` of the normalisation of raw lags whose largest value is
// `maxGamma`: for 0, kAllValuesZeroText with the division's message.
[[nodiscard]] std::string NormalisationFaultReason(double maxGamma, const char* what);

// Divides every Gamma of the table by data.maxGamma(), in index order, as a load does; raises
// the division errors for a MaxGamma of 0 and leaves the entries before the failing one divided.
void NormaliseLags(VariogramData& data);

// The state every load starts from and every failed load ends in: no lags, MaxGamma -1.
void ResetForLoad(VariogramData& data);

// The whole file as bytes; throws InputOutputError when it cannot be opened or read, or when
// the name holds a NUL byte.
[[nodiscard]] std::string ReadWholeFile(const std::string& fileName);
// The same, with "-" for standard input (read to its end, refused past kMaxInputFileBytes).
[[nodiscard]] std::string ReadInputSource(const std::string& fileName);

// Number rules of the input file, exposed for tests. Each returns nullopt for a text that is
// not a valid number of the kind; ParseRealItem throws OverflowError for a value beyond a double.
[[nodiscard]] std::optional<std::int32_t> ParseIntegerItem(std::string_view item);
[[nodiscard]] std::optional<double> ParseRealItem(std::string_view item);

} // namespace kardel
