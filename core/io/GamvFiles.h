// GSLIB's gamv files: the parameter file and the output layout of experimental variograms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/PointData.h"
#include "core/variogram/ExperimentalVariogram.h"

namespace kardel {

// What a gamv parameter file says. Columns are 1-based as in the file (0: no such coordinate);
// the variograms' tail and head are 0-based indices into `variableColumns`.
struct GamvParameters {
    std::string dataFile;
    int columnX = 0, columnY = 0, columnZ = 0;
    std::vector<int> variableColumns;
    std::string outputFile;
    VariogramOptions options;  // GSLIB's classes, directions, variograms, trimming, standardisation
};

// Reads the lines after "START OF PARAMETERS:": the data file; the x, y, z columns; the number of
// variables and their columns; the trimming limits; the output file; the number of lags; the lag
// distance; the lag tolerance; the number of directions, then azm atol bandh dip dtol bandv for
// each; the standardise flag; the number of variograms, then tail head type for each, with the
// cutoff or category after the type for the indicator types. Each line's text after its values
// is a comment. Throws InputOutputError naming the file and the line: a missing or extra line,
// a value that is not a number, a column or variable number out of range, a type without its
// cutoff.
[[nodiscard]] GamvParameters ParseGamvParameters(std::string_view bytes, const std::string& fileName);
[[nodiscard]] GamvParameters ReadGamvParameters(const std::string& fileName);

// The point set of a table: x and y (and z unless it is npos) columns, and the variables' columns,
// named by their headers.
[[nodiscard]] PointSet MakePointSet(const PointTable& table, std::size_t x, std::size_t y, std::size_t z,
                                    const std::vector<std::size_t>& variables);
inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// The blocks in gamv's layout: per block its title line, then per lag its number, average
// distance, value, pairs, tail mean and head mean in fixed widths. Numbers too small for the
// fixed decimals are written with an exponent, and a lag number or a count wider than its
// field is written in full, so that every line reads back. Lines end with LF.
[[nodiscard]] std::string FormatGamvOutput(const std::vector<ExperimentalBlock>& blocks);

// A variogram map as a GeoEAS file: per cell its x and y lag, value, pairs, tail and head means,
// x fastest.
[[nodiscard]] std::string FormatVariogramMap(const VariogramMap& map);

} // namespace kardel
