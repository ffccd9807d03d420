// Point data files: a GSLIB (GeoEAS) file, or a CSV or blank-separated table with a header line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/Errors.h"

namespace kardel {

// A table of numbers read from a point data file, by columns.
struct PointTable {
    std::string fileName;             // as given, for messages
    std::vector<std::string> names;   // one per column
    std::vector<std::vector<double>> columns;
    std::size_t headerLine = 1;       // 1-based line that names the columns (GeoEAS: its column count)
    // Read with text columns allowed: per column, the fault of its first cell that is not a
    // number (that cell and the column's later ones of text hold NaN), empty for a column of numbers.
    std::vector<std::string> textCells;
    [[nodiscard]] std::size_t rows() const { return columns.empty() ? 0 : columns.front().size(); }
};

// Reads a point data file. A GeoEAS file has a title line, a line whose first item is the number
// of columns, one name a line, then the rows (a first line of several words followed by a line
// of as many numbers is a table instead); any other file is a table whose first line names
// the columns, separated by commas or semicolons, or by blanks and tabs when it holds neither
// (names may be quoted). Rows hold one number per column ("." decimals, "+" or "-", exponents);
// blank lines are skipped. Throws InputOutputError naming the file, the line and the column:
// a file that cannot be read, a row with too few or too many cells, a cell that is not a number
// (missing values must be numbers, such as -999, that the trimming limits leave out).
[[nodiscard]] PointTable ReadPointTable(const std::string& fileName);
// The same over bytes already in memory.
[[nodiscard]] PointTable ParsePointTable(std::string_view bytes, const std::string& fileName);
// The same, where a cell that is not a number makes only its column unusable (textCells), as for
// a column of names or dates beside the coordinates; the other faults throw as above.
[[nodiscard]] PointTable ParsePointTableWithText(std::string_view bytes, const std::string& fileName);
[[nodiscard]] PointTable ReadPointTableWithText(const std::string& fileName);

// The column (0-based) that `column` names: its name (exactly, else ignoring case) or its 1-based
// number. Throws InputOutputError naming the file, the header line and the columns there are.
[[nodiscard]] std::size_t FindColumn(const PointTable& table, const std::string& column);

// A number in the forms the point data and parameter files use; false for any other text.
[[nodiscard]] bool ParseNumber(std::string_view text, double& value);

} // namespace kardel
