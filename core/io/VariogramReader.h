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

inline constexpr char SFileLoaded[] = "File is Loaded Successfully.";
inline constexpr char SFileErrors[] = "There are some Errors at your input File!";

// The most bytes a variogram file may hold: its title line and a full lag table of data lines,
// at 1 KiB a line, which leaves room for many further columns. A larger file or stream (such
// as /dev/zero) is refused as soon as the bound is passed, without reading on.
inline constexpr std::size_t MaxInputFileBytes = std::size_t{1024} * (Tlag::Capacity + 1);

// The variogram data the window works on: the lag table and the entry with the largest raw
// variogram value of the last load (MaxGammaLag; MaxGamma is its Gamma, 0 before any load).
struct TVariogramData {
    Tlag Lags;
    TLagEntry MaxGammaLag{};

    [[nodiscard]] double MaxGamma() const { return MaxGammaLag.Gamma; }
};

// x / MaxGamma, stored as a 64-bit float; raises the division errors for a MaxGamma of 0.
[[nodiscard]] double NormaliseGamma(double x, double maxGamma);
// x * MaxGamma, stored as a 64-bit float.
[[nodiscard]] double DenormaliseGamma(double x, double maxGamma);

// The same reader over bytes already in memory (used by LoadInputFile, the tests and the
// fuzzer). Throws EKardelError on a malformed file (EInOutError for more than MaxInputFileBytes,
// EOverflow for a value beyond a double,
// EListError for a file of more lags than the table holds, the division errors when MaxGamma
// is 0, EInOutError for a malformed number and for text that is not 8-bit: a UTF-16 byte-order
// mark, or a NUL byte after the title line); the table is then left empty and MaxGamma at -1.
void ReadInputBytes(std::string_view bytes, TVariogramData& data);

// The state every load starts from and every failed load ends in: no lags, MaxGamma -1.
void ResetForLoad(TVariogramData& data);

// The whole file as bytes; throws EInOutError when it cannot be opened or read.
[[nodiscard]] std::string ReadWholeFile(const std::string& fileName);

// Number rules of the input file, exposed for tests. Each returns nullopt for a text that is
// not a valid number of the kind; ParseRealItem throws EOverflow for a value beyond a double.
[[nodiscard]] std::optional<std::int32_t> ParseIntegerItem(std::string_view item);
[[nodiscard]] std::optional<double> ParseRealItem(std::string_view item);

} // namespace kardel
