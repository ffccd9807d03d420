// Reader of the experimental variogram file and the normalisation by the largest value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Errors.h"
#include "LagTable.h"
#include "Messages.h"

namespace kardel {

inline constexpr char SFileLoaded[] = "File is Loaded Successfully.";
inline constexpr char SFileErrors[] = "There are some Errors at your input File!";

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

// Reads the file `fileName` into data.Lags, normalises it and reports "File is Loaded
// Successfully." or "There are some Errors at your input File!" to `sink`. Never throws.
// A failed load leaves the table empty and MaxGamma at -1. Returns true on success.
bool LoadInputFile(const std::string& fileName, TVariogramData& data, TMessageSink& sink);

// LoadInputFile over bytes already in memory: the same reading, state and messages.
bool LoadInputBytes(std::string_view bytes, TVariogramData& data, TMessageSink& sink);

// The same reader over bytes already in memory (used by LoadInputFile, the tests and the
// fuzzer). Throws EKardelError on a malformed file (EOverflow for a value beyond a double,
// EListError for a file of more lags than the table holds, the division errors when MaxGamma
// is 0, EInOutError for a malformed number and for text that is not 8-bit: a UTF-16 byte-order
// mark, or a NUL byte after the title line); the table is then left empty and MaxGamma at -1.
void ReadInputBytes(std::string_view bytes, TVariogramData& data);

// Number rules of the input file, exposed for tests. Each returns nullopt for a text that is
// not a valid number of the kind; ParseRealItem throws EOverflow for a value beyond a double.
[[nodiscard]] std::optional<std::int32_t> ParseIntegerItem(std::string_view item);
[[nodiscard]] std::optional<double> ParseRealItem(std::string_view item);

} // namespace kardel
