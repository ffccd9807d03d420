// Reader of point data files (GeoEAS, CSV, blank-separated tables).
#include "core/io/PointData.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace kardel {
namespace {

// The lines of the bytes, without their line ends (LF, CR LF).
std::vector<std::string_view> LinesOf(std::string_view bytes)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The cells of a line: split at `separator`, or at runs of blanks for separator 0.
std::vector<std::string_view> CellsOf(std::string_view line, char separator)
{
    std::vector<std::string_view> cells;
    if (separator == 0) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && IsBlank(line[i])) ++i;
            if (i == line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && !IsBlank(line[i])) ++i;
            cells.push_back(line.substr(start, i - start));
        }
        return cells;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        cells.push_back(Trim(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return cells;
}

std::string Unquote(std::string_view name)
{
    name = Trim(name);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
        name = name.substr(1, name.size() - 2);
    return std::string(name);
}

std::string Where(const std::string& fileName, std::size_t line)
{
    return fileName + ", line " + std::to_string(line);
}

[[noreturn]] void Fail(const std::string& message)
{
    throw InputOutputError(message);
}

std::string Shown(std::string_view cell)
{
    constexpr std::size_t kShown = 40;
    return cell.size() > kShown ? std::string(cell.substr(0, kShown)) + "..." : std::string(cell);
}

// The rows from line index `first` on, into the table's columns.
void ReadRows(const std::vector<std::string_view>& lines, std::size_t first, char separator, PointTable& table,
              bool textColumns)
{
    const std::size_t width = table.names.size();
    table.columns.assign(width, {});
    if (textColumns) table.textCells.assign(width, {});
    for (auto& column : table.columns) column.reserve(lines.size() - first);
    for (std::size_t l = first; l < lines.size(); ++l) {
        if (Trim(lines[l]).empty()) continue;
        const std::vector<std::string_view> cells = CellsOf(lines[l], separator);
        if (cells.size() != width)
            Fail(Where(table.fileName, l + 1) + ": " + std::to_string(cells.size()) + (cells.size() == 1 ? " value, " : " values, ") +
                 std::to_string(width) + " columns expected");
        for (std::size_t c = 0; c < width; ++c) {
            double value = 0;
            if (!ParseNumber(cells[c], value)) {
                const std::string fault = Where(table.fileName, l + 1) + ", column " + std::to_string(c + 1) + " (" +
                                          table.names[c] + "): '" + Shown(cells[c]) +
                                          "' is not a number (mark a missing value with a number such as -999 that the "
                                          "trimming limits leave out)";
                if (!textColumns) Fail(fault);
                if (table.textCells[c].empty()) table.textCells[c] = fault;
                value = std::numeric_limits<double>::quiet_NaN();
            }
            table.columns[c].push_back(value);
        }
    }
}

// A GeoEAS file: line 2 begins with the number of columns, the names follow one a line.
bool IsGeoEas(const std::vector<std::string_view>& lines, std::size_t& columns)
{
    if (lines.size() < 3) return false;
    const std::vector<std::string_view> items = CellsOf(lines[1], 0);
    if (items.empty()) return false;
    const std::string_view first = items.front();
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), n);
    if (error != std::errc() || end != first.data() + first.size() || n < 1 || n > lines.size() - 2) return false;
    // A table whose first row is as wide as its header, all numbers, is no GeoEAS file.
    const std::vector<std::string_view> header = CellsOf(lines[0], 0);
    if (header.size() >= 2 && items.size() == header.size() &&
        std::all_of(items.begin(), items.end(), [](std::string_view item) {
            double value = 0;
            return ParseNumber(item, value);
        }))
        return false;
    columns = n;
    return true;
}

} // namespace

bool ParseNumber(std::string_view text, double& value)
{
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size()) return false;
    return std::isfinite(value);
}

namespace {

PointTable ParseTable(std::string_view bytes, const std::string& fileName, bool textColumns)
{
    PointTable table;
    table.fileName = fileName;
    if (bytes.find('\0') != std::string_view::npos) Fail(fileName + ": not a text file");
    // A UTF-8 byte-order mark, as some spreadsheets write, is not part of the first name.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const std::vector<std::string_view> lines = LinesOf(bytes);
    std::size_t columns = 0;
    if (IsGeoEas(lines, columns)) {
        table.headerLine = 2;
        for (std::size_t c = 0; c < columns; ++c) table.names.push_back(Unquote(lines[2 + c]));
        ReadRows(lines, 2 + columns, 0, table, textColumns);
        return table;
    }
    std::size_t header = 0;
    while (header < lines.size() && Trim(lines[header]).empty()) ++header;
    if (header == lines.size()) Fail(fileName + ": the file holds no header line");
    table.headerLine = header + 1;
    char separator = 0;
    for (const char candidate : {',', ';'})
        if (lines[header].find(candidate) != std::string_view::npos) {
            separator = candidate;
            break;
        }
    for (const std::string_view name : CellsOf(lines[header], separator)) table.names.push_back(Unquote(name));
    ReadRows(lines, header + 1, separator, table, textColumns);
    return table;
}

std::string ReadBytes(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::in | std::ios::binary);
    if (!in.is_open()) Fail("Cannot open '" + fileName + "': " + std::strerror(errno));
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer), in.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) Fail("Cannot read '" + fileName + "'");
    return bytes;
}

} // namespace

PointTable ParsePointTable(std::string_view bytes, const std::string& fileName)
{
    return ParseTable(bytes, fileName, false);
}

PointTable ParsePointTableWithText(std::string_view bytes, const std::string& fileName)
{
    return ParseTable(bytes, fileName, true);
}

PointTable ReadPointTable(const std::string& fileName)
{
    return ParsePointTable(ReadBytes(fileName), fileName);
}

PointTable ReadPointTableWithText(const std::string& fileName)
{
    return ParsePointTableWithText(ReadBytes(fileName), fileName);
}

std::size_t FindColumn(const PointTable& table, const std::string& column)
{
    for (std::size_t c = 0; c < table.names.size(); ++c)
        if (table.names[c] == column) return c;
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        return s;
    };
    for (std::size_t c = 0; c < table.names.size(); ++c)
        if (lower(table.names[c]) == lower(column)) return c;
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(column.data(), column.data() + column.size(), number);
    if (error == std::errc() && end == column.data() + column.size() && !column.empty()) {
        if (number >= 1 && number <= table.names.size()) return number - 1;
    }
    std::string names;
    for (const std::string& name : table.names) names += (names.empty() ? "" : ", ") + name;
    Fail(Where(table.fileName, table.headerLine) + ": no column '" + column + "' (the " +
         std::to_string(table.names.size()) + " columns are " + names + ")");
}

} // namespace kardel
