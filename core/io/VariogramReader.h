// Reader of the experimental variogram file and the normalisation by the largest value.
#pragma once

#include <cstddef>
#include <cstdint>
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
// is 0, InputOutputError for a malformed number and for text that is not 8-bit: a UTF-16 byte-order
// mark, or a NUL byte after the title line); the table is then left empty and MaxGamma at -1.
void ReadInputBytes(std::string_view bytes, VariogramData& data);

// The reading of ReadInputBytes without its normalisation: the lags with their raw Gamma and
// maxGammaLag of the raw values. Throws as ReadInputBytes does for everything but the
// normalisation, leaving the table empty and MaxGamma at -1; `faultOffset`, when given, then
// holds the byte offset in `bytes` of the item, lag or NUL byte at which the fault stands (0 for
// a fault of the whole file: its size, a byte-order mark).
void ReadRawLags(std::string_view bytes, VariogramData& data, std::size_t* faultOffset = nullptr);

// Divides every Gamma of the table by data.maxGamma(), in index order, as a load does; raises
// the division errors for a MaxGamma of 0 and leaves the entries before the failing one divided.
void NormaliseLags(VariogramData& data);

// The state every load starts from and every failed load ends in: no lags, MaxGamma -1.
void ResetForLoad(VariogramData& data);

// The whole file as bytes; throws InputOutputError when it cannot be opened or read.
[[nodiscard]] std::string ReadWholeFile(const std::string& fileName);
// The same, with "-" for standard input (read to its end, refused past kMaxInputFileBytes).
[[nodiscard]] std::string ReadInputSource(const std::string& fileName);

// Number rules of the input file, exposed for tests. Each returns nullopt for a text that is
// not a valid number of the kind; ParseRealItem throws OverflowError for a value beyond a double.
[[nodiscard]] std::optional<std::int32_t> ParseIntegerItem(std::string_view item);
[[nodiscard]] std::optional<double> ParseRealItem(std::string_view item);

} // namespace kardel
